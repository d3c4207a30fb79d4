// The firmware command only names the firmware table for the host; it converts nothing.
#pragma once

#include "frame/command.h"

class CVXN27_Firmware_STD : public CVXN27Command {
 public:
  CVXN27_Firmware_STD() { Configure({"ScaleN27.CVXN27_Firmware_STD", "Firmware", std::nullopt, std::nullopt, std::nullopt, {4}}); }
};
