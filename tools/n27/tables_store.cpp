// Store, staff and customer tables: heading and footer texts, the running message, store
// information, deliveries, users and VIP customers.
#include "n27/tables.h"
#include "vxhost/objects/store.h"

namespace n27 {
namespace {

const bool registered =
    RegisterTable({.name = "HeadingFoot",
                   .objects = ObjectsOf<CVXObjectHeadingFoot>(),
                   .sample = "HeadingFoot.json",
                   .sampleControl = EControl_Write}) &&
    RegisterTable({.name = "RunningMessage", .objects = ObjectsOf<CVXObjectRunningMessage>(), .sample = "RunningMessage.json"}) &&
    RegisterTable({.name = "StoreInfo", .objects = ObjectsOf<CVXObjectStoreInfo>(), .sample = "StoreInfo.json"}) &&
    RegisterTable({.name = "Delivery", .objects = ObjectsOf<CVXObjectDelivery>(), .sample = "Delivery.json"}) &&
    RegisterTable({.name = "User", .objects = ObjectsOf<CVXObjectUser>(), .sample = "User.json"}) &&
    RegisterTable({.name = "VIPInfo", .objects = ObjectsOf<CVXObjectVIPInfo>(), .sample = "VIPInfo.json"});

}  // namespace
}  // namespace n27
