#pragma once

#include "testdeviceroot.h"

#include <QStringList>

// The messages of the application log under root, without their time stamps.
QStringList appLogMessages(const TestDeviceRoot &root);
