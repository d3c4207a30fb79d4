// The host's settings: a thread that gives itself settings of its own changes them without
// touching the process's or another thread's, and has the process's back when they end.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "vxhost/settings.h"

namespace {

TEST(ThreadSettings, AThreadsOwnSettingsStartAsTheProcesssAndStayItsOwn) {
  // Taken before the thread has settings of its own, so this reference stays with the process's
  // object and can restore it at the end.
  CGeneralSettings& process = *CGeneralSettings::GetInstance();
  const std::string saved = process.SysCharset();
  process.SysCharset("CP1252");
  CUserSettings::GetInstance()->DecimalDigits(2);
  // The default is not assumed: the thread's copy gets this value plus one, and the process's must
  // still equal it afterwards.
  const int tryTimes = CTechnicalSettings::GetInstance()->TryTimes();

  std::string seenBeside;
  {
    const CThreadSettings own;
    EXPECT_STREQ("CP1252", CGeneralSettings::GetInstance()->SysCharset()) << "a copy of the process's";
    CGeneralSettings::GetInstance()->SysCharset("GBK");
    CUserSettings::GetInstance()->DecimalDigits(3);
    CTechnicalSettings::GetInstance()->TryTimes(tryTimes + 1);
    // The second thread starts while this one already holds GBK, so it would see that value if the
    // settings were shared. Joining it before going on makes seenBeside safe to read later.
    std::thread beside([&seenBeside] { seenBeside = CGeneralSettings::GetInstance()->SysCharset(); });
    beside.join();
    {
      const CThreadSettings inner;
      EXPECT_STREQ("GBK", CGeneralSettings::GetInstance()->SysCharset()) << "a copy of the thread's";
      CGeneralSettings::GetInstance()->SysCharset("UTF-8");
    }
    // The inner object has ended, so UTF-8 is gone and the lookup falls back one level to GBK, not
    // all the way to CP1252.
    EXPECT_STREQ("GBK", CGeneralSettings::GetInstance()->SysCharset()) << "the outer ones again";
    EXPECT_EQ(3, CUserSettings::GetInstance()->DecimalDigits());
  }
  EXPECT_EQ("CP1252", seenBeside) << "another thread keeps the process's";
  EXPECT_STREQ("CP1252", CGeneralSettings::GetInstance()->SysCharset());
  EXPECT_EQ(2, CUserSettings::GetInstance()->DecimalDigits());
  EXPECT_EQ(tryTimes, CTechnicalSettings::GetInstance()->TryTimes());
  process.SysCharset(saved.c_str());
}

}  // namespace
