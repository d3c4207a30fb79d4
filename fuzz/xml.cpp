// Feeds arbitrary bytes to the reader of the host's task files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "vxhost/objects/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/vx_fuzz_xml_" + std::to_string(getpid()) + ".xml";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  CVXObjectDatas datas;
  if (datas.DeSerializeFromFile(path.c_str())) datas.SerializeToFile(path.c_str());
  return 0;
}
