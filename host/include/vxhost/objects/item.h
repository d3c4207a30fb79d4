// Items (PLUs) with their parts, tares and preset keys.
#pragma once

#include "vxhost/enums.h"
#include "vxhost/object.h"

// Builds the records of an item, a tare and a preset key from member lists, each handed with its
// class and base to VX_OBJECT_BODY. A list macro takes another macro P and applies it to each
// member as P(kind, type, name), so a member is added or removed in one place. Texts have no type
// to name and put _ in that slot. Classes used in a LIST or CHILD entry are declared before the
// class that holds them, an order to keep when adding one.
#define CVXObjectDescription_MEMBERS(P) \
  P(VALUE, EDescriptionType, Type)      \
  P(TEXT, _, Text)                      \
  P(VALUE, int32_t, DesID)
class VXHOST_API CVXObjectDescription : public CVXObject {
  VX_OBJECT_BODY(CVXObjectDescription, CVXObject, CVXObjectDescription_MEMBERS)
};

#define CVXObjectFixedQuantity_MEMBERS(P)      \
  P(VALUE, EUnitOfMeasure, UnitOfMeasureCode)  \
  P(VALUE, double, Value)
class VXHOST_API CVXObjectFixedQuantity : public CVXObject {
  VX_OBJECT_BODY(CVXObjectFixedQuantity, CVXObject, CVXObjectFixedQuantity_MEMBERS)
};

// The item holds these in a list, so one item can carry several prices, each with its own
// currency, unit and index. Quantity is an int32_t beside a double Price, so a quantity such as
// 1.5 does not fit it.
#define CVXObjectPluPrice_MEMBERS(P)           \
  P(VALUE, ECurrency, Currency)                \
  P(TEXT, _, ValueTypeCode)                    \
  P(VALUE, int32_t, Index)                     \
  P(VALUE, EUnitOfMeasure, UnitOfMeasureCode)  \
  P(VALUE, bool, PriceOverrideFlag)            \
  P(VALUE, bool, DiscountFlag)                 \
  P(VALUE, double, Price)                      \
  P(VALUE, int32_t, Quantity)
class VXHOST_API CVXObjectPluPrice : public CVXObject {
  VX_OBJECT_BODY(CVXObjectPluPrice, CVXObject, CVXObjectPluPrice_MEMBERS)
};

// Value is a text, not an _STSystemTime as in the special prices, so the compiler does not check
// its form.
#define CVXObjectPluDate_MEMBERS(P)               \
  P(VALUE, EUnitOfPluDateOffset, UnitOfOffset)    \
  P(VALUE, EPluDateType, Type)                    \
  P(TEXT, _, Value)
class VXHOST_API CVXObjectPluDate : public CVXObject {
  VX_OBJECT_BODY(CVXObjectPluDate, CVXObject, CVXObjectPluDate_MEMBERS)
};

#define CVXObjectPluTareID_MEMBERS(P) P(VALUE, int32_t, TareID)
class VXHOST_API CVXObjectPluTareID : public CVXObject {
  VX_OBJECT_BODY(CVXObjectPluTareID, CVXObject, CVXObjectPluTareID_MEMBERS)
};

// Adds a level between the item and its tare numbers: an item with tares 3 and 5 has one
// CVXObjectPluTares whose TareIDs list holds two CVXObjectPluTareID objects. Taxes, by contrast,
// sit directly in the item as plain int32_t values.
#define CVXObjectPluTares_MEMBERS(P) P(LIST, CVXObjectPluTareID, TareIDs)
class VXHOST_API CVXObjectPluTares : public CVXObject {
  VX_OBJECT_BODY(CVXObjectPluTares, CVXObject, CVXObjectPluTares_MEMBERS)
};

// Each line but the last needs its closing backslash. A // comment inside the list would swallow
// the lines after it, because lines are joined before comments are removed.
#define CVXObjectItem_MEMBERS(P)                           \
  P(VALUE, int32_t, PluNo)                                 \
  P(TEXTS, _, AlternativeItemIDs)                          \
  P(LIST, CVXObjectDescription, Descriptions)              \
  P(LIST, CVXObjectFixedQuantity, FixedQuantity)           \
  P(LIST, CVXObjectPluPrice, ItemPrices)                   \
  P(LIST, CVXObjectPluDate, Dates)                         \
  P(VALUES, int32_t, Taxes)                                \
  P(CHILD, CVXObjectPluTares, Tares)                       \
  P(VALUE, int32_t, ItemGroupID)
class VXHOST_API CVXObjectItem : public CVXObject {
  VX_OBJECT_BODY(CVXObjectItem, CVXObject, CVXObjectItem_MEMBERS)
};

// The unit is an EUnitOfMeasureTare, a different enum from the EUnitOfMeasure of prices and fixed
// quantities, so the two must not be mixed.
#define CVXObjectTareWeight_MEMBERS(P)              \
  P(VALUE, EUnitOfMeasureTare, UnitOfMeasureCode)   \
  P(VALUE, double, Weight)
class VXHOST_API CVXObjectTareWeight : public CVXObject {
  VX_OBJECT_BODY(CVXObjectTareWeight, CVXObject, CVXObjectTareWeight_MEMBERS)
};

#define CVXObjectTare_MEMBERS(P)                  \
  P(VALUE, int32_t, TareID)                       \
  P(CHILD, CVXObjectTareWeight, TareWeight)
class VXHOST_API CVXObjectTare : public CVXObject {
  VX_OBJECT_BODY(CVXObjectTare, CVXObject, CVXObjectTare_MEMBERS)
};

#define CVXObjectPresetKeyDestination_MEMBERS(P) \
  P(VALUE, int32_t, DepartmentID)                \
  P(TEXT, _, Value)
class VXHOST_API CVXObjectPresetKeyDestination : public CVXObject {
  VX_OBJECT_BODY(CVXObjectPresetKeyDestination, CVXObject, CVXObjectPresetKeyDestination_MEMBERS)
};

// Destination is a single child, so a key has one target. Its Value is a text while PluNo in
// CVXObjectItem is an int32_t, so comparing the two needs a conversion.
#define CVXObjectPresetKey_MEMBERS(P)                        \
  P(VALUE, int32_t, KeyNo)                                   \
  P(VALUE, int32_t, PageID)                                  \
  P(VALUE, EPresetKeyType, Type)                             \
  P(VALUE, int32_t, Level)                                   \
  P(VALUE, int32_t, Row)                                     \
  P(VALUE, int32_t, Column)                                  \
  P(CHILD, CVXObjectPresetKeyDestination, Destination)
class VXHOST_API CVXObjectPresetKey : public CVXObject {
  VX_OBJECT_BODY(CVXObjectPresetKey, CVXObject, CVXObjectPresetKey_MEMBERS)
};
