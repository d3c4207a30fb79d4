// The firmware command only names the firmware table for the host; it converts nothing.
#pragma once

#include "frame/command.h"

class CVXN27_Firmware_STD : public CVXN27Command {
 public:
  CVXN27_Firmware_STD() { Configure({.logName = "ScaleN27.CVXN27_Firmware_STD", .tableName = "Firmware", .flags = {4}}); }
};
