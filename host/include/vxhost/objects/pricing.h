// Special price campaigns with their items, member prices and payment methods.
#pragma once

#include "vxhost/enums.h"
#include "vxhost/object.h"

// Builds three separate kinds of record from member lists: a campaign, a price for a member level
// and a payment method. Only the campaign nests: its period is held once in CVXObjectSpecialPrice,
// and the entries of its list add just item, department and value. The other two are flat and hold
// no reference to a campaign.
#define CVXObjectSpecialPricePlu_MEMBERS(P) \
  P(VALUE, int32_t, PluNo)                  \
  P(VALUE, int32_t, DepartmentID)           \
  P(VALUE, double, Value)
class VXHOST_API CVXObjectSpecialPricePlu : public CVXObject {
  VX_OBJECT_BODY(CVXObjectSpecialPricePlu, CVXObject, CVXObjectSpecialPricePlu_MEMBERS)
};

// A campaign: its dates give day, month and year, its times hour and minute.
#define CVXObjectSpecialPrice_MEMBERS(P)              \
  P(VALUE, int32_t, SpecialPriceID)                   \
  P(TEXT, _, SpecialPriceName)                        \
  P(VALUE, _STSystemTime, StartDate)                  \
  P(VALUE, _STSystemTime, StartTime)                  \
  P(VALUE, _STSystemTime, EndDate)                    \
  P(VALUE, _STSystemTime, EndTime)                    \
  P(LIST, CVXObjectSpecialPricePlu, SpecialPricePlus)
// A moment is split over two members: a start on the 5th at 08:30 puts the day in StartDate and 8
// and 30 in StartTime. Comparing StartDate alone would miss the hour; the end works the same way.
class VXHOST_API CVXObjectSpecialPrice : public CVXObject {
  VX_OBJECT_BODY(CVXObjectSpecialPrice, CVXObject, CVXObjectSpecialPrice_MEMBERS)
};

// Holds one level and one price, so an item priced for levels 1 and 2 takes two records with the
// same PluNo.
#define CVXObjectMemberPrice_MEMBERS(P)        \
  P(VALUE, int32_t, PluNo)                     \
  P(VALUE, int32_t, MemberLevel)               \
  P(VALUE, EUnitOfMeasure, UnitOfMeasureCode)  \
  P(VALUE, double, Price)
class VXHOST_API CVXObjectMemberPrice : public CVXObject {
  VX_OBJECT_BODY(CVXObjectMemberPrice, CVXObject, CVXObjectMemberPrice_MEMBERS)
};

// PaymentID has the same type here as in CVXObjectTicketPayment; change both together.
#define CVXObjectPaymentMethod_MEMBERS(P)             \
  P(VALUE, int32_t, PaymentID)                        \
  P(TEXT, _, PaymentName)                             \
  P(VALUE, int32_t, PayTimesLimit)                    \
  P(VALUE, int32_t, KeyNo)                            \
  P(VALUE, bool, PrintCardNumber)                     \
  P(VALUE, ECardNoType, CardNoType)                   \
  P(VALUE, EDefaultAmount, DefaultAmount)             \
  P(VALUE, bool, PrintCardRemain)                     \
  P(VALUE, EPasswordInputType, PasswordInputType)     \
  P(VALUE, EAmountInputType, AmountInputType)         \
  P(VALUE, EPaymentDriverName, DriverName)            \
  P(VALUE, ECardStorageType, Storage)                 \
  P(VALUE, bool, Enabled)
class VXHOST_API CVXObjectPaymentMethod : public CVXObject {
  VX_OBJECT_BODY(CVXObjectPaymentMethod, CVXObject, CVXObjectPaymentMethod_MEMBERS)
};
