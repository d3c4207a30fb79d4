// Sales the scales push in real time: tickets with their item lines (registrations) and
// payments. Each carries its transaction key in FlowNo and the scale model in ScaleType.
#pragma once

#include "vxhost/enums.h"
#include "vxhost/object.h"
#include "vxhost/objects/core.h"

// Models a sale as a tree: a ticket lists its item lines and payments, and a line keeps its price,
// weight, PLU and tare in small child objects that put a number beside its unit. Ticket, line and
// payment derive from CVXObjectData, the small children from CVXObject. Scale, device, user and
// ticket numbers are repeated on all three, so a line or payment can be identified without its
// ticket. A member shared by the three has to be changed in each list.
#define CVXObjectRegistrationPrice_MEMBERS(P)  \
  P(VALUE, double, BasePrice)                  \
  P(VALUE, double, UnitPrice)                  \
  P(VALUE, EUnitOfMeasure, UnitOfMeasureCode)  \
  P(TEXT, _, ValueTypeName)
// The line's member BasePrice is this object, and the object has a number also called BasePrice,
// so reaching the number takes two steps.
class VXHOST_API CVXObjectRegistrationPrice : public CVXObject {
  VX_OBJECT_BODY(CVXObjectRegistrationPrice, CVXObject, CVXObjectRegistrationPrice_MEMBERS)
};

#define CVXObjectRegistrationWeight_MEMBERS(P) \
  P(VALUE, double, Value)                      \
  P(VALUE, EUnitOfMeasure, UnitOfMeasureCode)
class VXHOST_API CVXObjectRegistrationWeight : public CVXObject {
  VX_OBJECT_BODY(CVXObjectRegistrationWeight, CVXObject, CVXObjectRegistrationWeight_MEMBERS)
};

// Value is an int32_t like PluNo in CVXObjectItem, whereas Value in the weight and tare objects is
// a double.
#define CVXObjectRegistrationPLU_MEMBERS(P)    \
  P(VALUE, int32_t, Value)                     \
  P(VALUE, EUnitOfMeasure, UnitOfMeasureCode)
class VXHOST_API CVXObjectRegistrationPLU : public CVXObject {
  VX_OBJECT_BODY(CVXObjectRegistrationPLU, CVXObject, CVXObjectRegistrationPLU_MEMBERS)
};

// The tare's unit comes from EUnitOfMeasureTare and the weight's from EUnitOfMeasure. Check both
// units before subtracting one from the other: a weight of 1.52 and a tare of 20 can only be
// combined once they are in the same unit.
#define CVXObjectRegistrationTare_MEMBERS(P)   \
  P(VALUE, ETicketTareType, Type)              \
  P(VALUE, double, Value)                      \
  P(VALUE, EUnitOfMeasureTare, UnitOfMeasureCode)
class VXHOST_API CVXObjectRegistrationTare : public CVXObject {
  VX_OBJECT_BODY(CVXObjectRegistrationTare, CVXObject, CVXObjectRegistrationTare_MEMBERS)
};

// One item line of a ticket.
#define CVXObjectTicketRegistration_MEMBERS(P)          \
  P(TEXT, _, ScaleID)                                   \
  P(VALUE, int32_t, SubNo)                              \
  P(VALUE, int32_t, TicketNo)                           \
  P(TEXT, _, AlternativeItemID)                         \
  P(VALUE, double, Amount)                              \
  P(VALUE, double, PriceToPay)                          \
  P(VALUE, double, EffectivePrice)                      \
  P(CHILD, CVXObjectRegistrationPrice, BasePrice)       \
  P(VALUE, double, Count)                               \
  P(CHILD, CVXObjectRegistrationWeight, Weight)         \
  P(TEXT, _, Description)                               \
  P(TEXT, _, IPPoint)                                   \
  P(TEXT, _, DeviceID)                                  \
  P(VALUE, int32_t, UserID)                             \
  P(CHILD, CVXObjectRegistrationPLU, PLU)               \
  P(VALUE, _STSystemTime, TradeDate)                    \
  P(VALUE, ETicketType, SalesType)                      \
  P(VALUE, EVoidType, VoidType)                         \
  P(VALUE, int32_t, SellType)                           \
  P(VALUE, EPriceRuleType, PriceRuleType)               \
  P(TEXT, _, ScaleType)                                 \
  P(TEXT, _, FlowNo)                                    \
  P(CHILD, CVXObjectRegistrationTare, TareWeight)       \
  P(TEXT, _, StringBak3)
// SalesType and SellType are different members: the first is an ETicketType, the second a bare
// int32_t whose values the compiler does not check. Count is a double, so it can hold a fraction,
// unlike Quantity in CVXObjectPluPrice.
class VXHOST_API CVXObjectTicketRegistration : public CVXObjectData {
  VX_OBJECT_BODY(CVXObjectTicketRegistration, CVXObjectData, CVXObjectTicketRegistration_MEMBERS)
};

// A ticket holds these in a list, so a sale split over two payment methods can carry two payments,
// each with its own PaymentID and PaymentValue. The moment is called TradeTime here, TradeDate on
// a line and ReceiptDate on the ticket, all of type _STSystemTime.
#define CVXObjectTicketPayment_MEMBERS(P) \
  P(VALUE, int32_t, TicketNo)             \
  P(VALUE, int32_t, SubNo)                \
  P(VALUE, int32_t, SeqNo)                \
  P(VALUE, _STSystemTime, TradeTime)      \
  P(VALUE, int32_t, UserID)               \
  P(TEXT, _, ScaleID)                     \
  P(TEXT, _, IPPoint)                     \
  P(TEXT, _, DeviceID)                    \
  P(TEXT, _, CardNo)                      \
  P(VALUE, int32_t, PaymentID)            \
  P(VALUE, double, PaymentValue)          \
  P(VALUE, double, RemainMoney)           \
  P(TEXT, _, TradeNo)                     \
  P(TEXT, _, ScaleType)                   \
  P(TEXT, _, FlowNo)                      \
  P(VALUE, double, BizDiscount)           \
  P(VALUE, double, PayDiscount)           \
  P(VALUE, int32_t, ManualConfirmFlag)    \
  P(TEXT, _, StringBak3)
// ManualConfirmFlag is an int32_t rather than a bool, so it can hold values other than 0 and 1.
class VXHOST_API CVXObjectTicketPayment : public CVXObjectData {
  VX_OBJECT_BODY(CVXObjectTicketPayment, CVXObjectData, CVXObjectTicketPayment_MEMBERS)
};

// A ticket: its totals from a ticket record, or the line or payments of one packet.
#define CVXObjectTicket_MEMBERS(P)                      \
  P(TEXT, _, IPPoint)                                   \
  P(TEXT, _, DeviceID)                                  \
  P(VALUE, double, PriceToPay)                          \
  P(VALUE, double, Amount)                              \
  P(VALUE, double, TotalSum)                            \
  P(VALUE, double, DiscountAmount)                      \
  P(TEXT, _, MemberID)                                  \
  P(VALUE, double, DiscountPay)                         \
  P(VALUE, double, CashSum)                             \
  P(VALUE, _STSystemTime, ReceiptDate)                  \
  P(TEXT, _, ScaleID)                                   \
  P(VALUE, int32_t, SubNo)                              \
  P(VALUE, int32_t, TicketNo)                           \
  P(VALUE, double, RoundAmount)                         \
  P(VALUE, int32_t, UserID)                             \
  P(VALUE, int32_t, SellType)                           \
  P(VALUE, ETicketType, SalesType)                      \
  P(TEXT, _, ScaleType)                                 \
  P(TEXT, _, FlowNo)                                    \
  P(VALUE, double, NoCashSum)                           \
  P(TEXT, _, StringBak3)                                \
  P(LIST, CVXObjectTicketRegistration, Registration)    \
  P(LIST, CVXObjectTicketPayment, Payment)
// The totals are members of their own, not sums worked out from the lists, so changing a line does
// not change them. Since one object may bring only totals, one line or payments, an empty list
// does not mean that nothing was sold or paid; FlowNo is the key for bringing the parts together.
// Amounts are binary doubles, where 0.1 + 0.2 is not exactly 0.3, so compare sums with a
// tolerance.
class VXHOST_API CVXObjectTicket : public CVXObjectData {
  VX_OBJECT_BODY(CVXObjectTicket, CVXObjectData, CVXObjectTicket_MEMBERS)
};
