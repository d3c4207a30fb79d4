/*
 * Drives the executor's callbacks: a named query answered through an out record, and events that
 * reach observers by type. Records come from the executor's Init calls, are filled in, passed to
 * an Execute call and deleted by the test. The second test covers the defaults of a fresh out
 * record and the cancel flag.
 */
#include <gtest/gtest.h>

#include "vxhost/executor.h"

namespace {

TEST(Executor, CommonCallbacksAnswerByNameAndEventsReachObservers) {
  CVXCommandExecutor parent("parent");
  parent.AddCallback(CVXCommonCallback{vxhost::kCheckConvertResult, "1", [&](_SCBCommonData*, _SCBCommonOutData** out) {
                                         parent.InitCommonOutCallbackData(out);
                                         (*out)->bHandled = true;
                                         (*out)->nResult = 42;
                                       }});
  _SCBCommonData* data = nullptr;
  parent.InitCommonCallbackData(&data);
  data->szCallbackName = vxhost::kCheckConvertResult;
  _SCBCommonOutData* out = nullptr;
  parent.ExecuteCommonData(data, &out);
  ASSERT_NE(nullptr, out);
  EXPECT_TRUE(out->bHandled);
  EXPECT_EQ(42, out->nResult);
  delete out;
  // Back to null, so the check below shows that an unmatched name produces no out record.
  out = nullptr;
  data->szCallbackName = "Unknown";
  parent.ExecuteCommonData(data, &out);
  EXPECT_EQ(nullptr, out);
  delete data;

  std::vector<int> seen;
  parent.AddCallback(CVXEventCallback{ECallbackType_Progress, "p", [&](const _SCBEventData& e) { seen.push_back(e.nPercent); }});
  parent.AddCallback(CVXEventCallback{ECallbackType_All, "a", [&](const _SCBEventData& e) { seen.push_back(-e.nEventType); }});
  for (int type : {2, 6}) {
    _SCBEventData* event = nullptr;
    parent.InitEventCallbackData(&event);
    event->nEventType = type;
    event->nPercent = 51;
    parent.ExecuteCallback(event);
    delete event;
  }
  // Type 2 gives -2 and then 51: the observer of all types runs before the progress one, although
  // it was added later. Type 6 reaches only the former.
  EXPECT_EQ((std::vector<int>{-2, 51, -6}), seen);
}

TEST(Executor, FreshOutRecordAndCancellation) {
  CVXScaleExecutor executor("x");
  _SCBCommonOutData* out = nullptr;
  executor.InitCommonOutCallbackData(&out);
  EXPECT_EQ(-99999, out->nResult);
  EXPECT_FALSE(out->bHandled);
  EXPECT_EQ(0, out->nOutParamCount);
  EXPECT_EQ(nullptr, out->pOutParam);
  delete out;
  EXPECT_FALSE(executor.CheckIsCancelled());
  executor.CancelTask();
  EXPECT_TRUE(executor.CheckIsCancelled());
  // Both a pointer to null and a null argument must be accepted.
  CVXScaleExecutor* none = nullptr;
  CVXScaleExecutor::FreeInstance(&none);
  CVXScaleExecutor::FreeInstance(nullptr);
}

}  // namespace
