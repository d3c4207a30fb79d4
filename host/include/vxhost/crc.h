// The host's CRC routine.
#pragma once

#include <cstdint>

#include "vxhost/export.h"

class VXHOST_API CVXCRC {
 public:
  // kind 1: CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final xor).
  // kind 0: CRC-16/CCITT-FALSE (init 0xFFFF). Any other kind gives 0.
  static uint16_t CalcCRC16(const unsigned char* data, int kind, uint32_t length);
};
