// Store, staff and customer tables: heading and footer texts, the running message, store
// information, deliveries, users and VIP customers.
#include "driver/tables.h"
#include "records/store/store_layout.h"
#include "vxhost/objects/store.h"

namespace n27 {

std::vector<TableDefinition> StoreTables() {
  return {{.name = "HeadingFoot",
           .objects = ObjectsOf<CVXObjectHeadingFoot>(),
           .sample = "HeadingFoot.json",
           .sampleControl = EControl_Write,
           .keyBytes = vxn27::heading_foot::kFields[0].width},
          // The running message's record carries no key.
          {.name = "RunningMessage", .objects = ObjectsOf<CVXObjectRunningMessage>(), .sample = "RunningMessage.json"},
          {.name = "StoreInfo",
           .objects = ObjectsOf<CVXObjectStoreInfo>(),
           .sample = "StoreInfo.json",
           .keyBytes = vxn27::store_info::kFields[0].width},
          {.name = "Delivery",
           .objects = ObjectsOf<CVXObjectDelivery>(),
           .sample = "Delivery.json",
           .keyBytes = vxn27::delivery::kFields[0].width},
          {.name = "User", .objects = ObjectsOf<CVXObjectUser>(), .sample = "User.json", .keyBytes = vxn27::user::kFields[0].width},
          {.name = "VIPInfo", .objects = ObjectsOf<CVXObjectVIPInfo>(), .sample = "VIPInfo.json"}};
}

}  // namespace n27
