#pragma once

// The program's version text and build number (shown as 2.0.31.108).
constexpr char kProgramVersion[] = "2.0.31";
constexpr int kProgramBuild = 108;
