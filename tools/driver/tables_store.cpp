// Store, staff and customer tables: heading and footer texts, the running message, store
// information, deliveries, users and VIP customers.
#include "driver/tables.h"
#include "vxhost/objects/store.h"

namespace n27 {

std::vector<TableDefinition> StoreTables() {
  return {{.name = "HeadingFoot",
           .objects = ObjectsOf<CVXObjectHeadingFoot>(),
           .sample = "HeadingFoot.json",
           .sampleControl = EControl_Write},
          {.name = "RunningMessage", .objects = ObjectsOf<CVXObjectRunningMessage>(), .sample = "RunningMessage.json"},
          {.name = "StoreInfo", .objects = ObjectsOf<CVXObjectStoreInfo>(), .sample = "StoreInfo.json"},
          {.name = "Delivery", .objects = ObjectsOf<CVXObjectDelivery>(), .sample = "Delivery.json"},
          {.name = "User", .objects = ObjectsOf<CVXObjectUser>(), .sample = "User.json"},
          {.name = "VIPInfo", .objects = ObjectsOf<CVXObjectVIPInfo>(), .sample = "VIPInfo.json"}};
}

}  // namespace n27
