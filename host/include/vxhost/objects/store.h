// Store, staff and customer objects: heading and footer texts, the running message, the
// store, deliveries, users and VIP customers with their levels.
#pragma once

#include "vxhost/enums.h"
#include "vxhost/object.h"

// Builds the records for printed texts, the store, its staff and its customers from member lists
// expanded by VX_OBJECT_BODY. They are flat rows of numbers and texts, except CVXObjectVIPInfo,
// which holds a list of CVXObjectVIPLevel and so must follow it. All derive directly from
// CVXObject, not from CVXObjectData as tickets do.
#define CVXObjectHeadingFoot_MEMBERS(P) \
  P(VALUE, int32_t, HFID)               \
  P(VALUE, EDescriptionType, Type)      \
  P(TEXT, _, Text)
class VXHOST_API CVXObjectHeadingFoot : public CVXObject {
  VX_OBJECT_BODY(CVXObjectHeadingFoot, CVXObject, CVXObjectHeadingFoot_MEMBERS)
};

// Has no number of its own, unlike the heading and footer texts, so several messages could not be
// told apart by a key.
#define CVXObjectRunningMessage_MEMBERS(P) P(TEXT, _, Text)
class VXHOST_API CVXObjectRunningMessage : public CVXObject {
  VX_OBJECT_BODY(CVXObjectRunningMessage, CVXObject, CVXObjectRunningMessage_MEMBERS)
};

// StoreID is a text where users and deliveries have int32_t numbers, so an identifier such as 0012
// keeps its leading zeros.
#define CVXObjectStoreInfo_MEMBERS(P) \
  P(TEXT, _, StoreID)                 \
  P(TEXT, _, StoreName)
class VXHOST_API CVXObjectStoreInfo : public CVXObject {
  VX_OBJECT_BODY(CVXObjectStoreInfo, CVXObject, CVXObjectStoreInfo_MEMBERS)
};

#define CVXObjectDelivery_MEMBERS(P) \
  P(VALUE, int32_t, DeliveryID)      \
  P(TEXT, _, DeliveryName)
class VXHOST_API CVXObjectDelivery : public CVXObject {
  VX_OBJECT_BODY(CVXObjectDelivery, CVXObject, CVXObjectDelivery_MEMBERS)
};

// Password is the scale's plain byte string, not a converted text.
#define CVXObjectUser_MEMBERS(P) \
  P(VALUE, int32_t, UserID)      \
  P(TEXT, _, UserName)           \
  P(TEXT, _, Password)
class VXHOST_API CVXObjectUser : public CVXObject {
  VX_OBJECT_BODY(CVXObjectUser, CVXObject, CVXObjectUser_MEMBERS)
};

// DisRate and Count are whole numbers and only Sum can hold a fraction.
#define CVXObjectVIPLevel_MEMBERS(P) \
  P(VALUE, int32_t, CardLevel)       \
  P(VALUE, int32_t, DisRate)         \
  P(VALUE, double, Sum)              \
  P(VALUE, int32_t, Count)
class VXHOST_API CVXObjectVIPLevel : public CVXObject {
  VX_OBJECT_BODY(CVXObjectVIPLevel, CVXObject, CVXObjectVIPLevel_MEMBERS)
};

// The levels are separate objects in a list, so adding one needs no new member here. Both rates
// are int32_t, so 2.5 does not fit.
#define CVXObjectVIPInfo_MEMBERS(P)             \
  P(VALUE, int32_t, MagicID)                    \
  P(VALUE, int32_t, ProductID)                  \
  P(VALUE, int32_t, PileRate)                   \
  P(VALUE, int32_t, FundRate)                   \
  P(TEXT, _, Password)                          \
  P(LIST, CVXObjectVIPLevel, VIPLevels)
class VXHOST_API CVXObjectVIPInfo : public CVXObject {
  VX_OBJECT_BODY(CVXObjectVIPInfo, CVXObject, CVXObjectVIPInfo_MEMBERS)
};
