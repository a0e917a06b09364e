#pragma once

#include <QByteArray>

// Generated PNG artwork for the sample store, drawn from a hue and a seed so
// that every app looks different and the same app always looks the same.
QByteArray iconPng(int hue, int seed);                  // 144 x 144
QByteArray screenshotPng(int hue, int seed, int index); // 720 x 720, square like the phone's screen
