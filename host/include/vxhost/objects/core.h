// Task, container and scale objects.
#pragma once

#include "vxhost/enums.h"
#include "vxhost/object.h"
#include "vxhost/xml.h"

// An entry of a task's file-exchange container; typed entries derive from it. The store
// and the wide-area network ID say where a scale or a sale belongs.
#define CVXObjectData_MEMBERS(P) \
  P(TEXT, _, DataFile)           \
  P(TEXT, _, LocalStoreID)       \
  P(TEXT, _, CWANID)
class VXHOST_API CVXObjectData : public CVXObject {
  VX_OBJECT_BODY(CVXObjectData, CVXObject, CVXObjectData_MEMBERS)
};

// A memory backup entry: DataFile names the raw image file.
#define CVXObjectBram_MEMBERS(P)
class VXHOST_API CVXObjectBram : public CVXObjectData {
  VX_OBJECT_BODY(CVXObjectBram, CVXObjectData, CVXObjectBram_MEMBERS)
};

#define CVXObjectDatas_MEMBERS(P) P(LIST, CVXObjectData, Data)
class VXHOST_API CVXObjectDatas : public CXMLSAXObject {
  VX_OBJECT_BODY(CVXObjectDatas, CXMLSAXObject, CVXObjectDatas_MEMBERS)
};

// The task's command object for one table command.
#define CVXObjectCommand_MEMBERS(P) \
  P(VALUE, EControl, Control)       \
  P(TEXT, _, DataFile)
class VXHOST_API CVXObjectCommand : public CVXObject {
  VX_OBJECT_BODY(CVXObjectCommand, CVXObject, CVXObjectCommand_MEMBERS)
};

#define CVXObjectScale_MEMBERS(P)        \
  P(VALUE, int32_t, ScaleTypeNumber)     \
  P(TEXT, _, DeviceID)                   \
  P(VALUE, int32_t, DecimalDigits)       \
  P(TEXT, _, IPAddress)                  \
  P(VALUE, int32_t, Port)                \
  P(VALUE, EScaleType, ScaleType)
class VXHOST_API CVXObjectScale : public CVXObjectData {
  VX_OBJECT_BODY(CVXObjectScale, CVXObjectData, CVXObjectScale_MEMBERS)
};

#define CVXWeighnetScale_MEMBERS(P)
class VXHOST_API CVXWeighnetScale : public CVXObjectScale {
  VX_OBJECT_BODY(CVXWeighnetScale, CVXObjectScale, CVXWeighnetScale_MEMBERS)
};
