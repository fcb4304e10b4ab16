/*
 * Checks wrapper functions that pass integration requests to callbacks held in one shared set of
 * slots. With no callback installed, a call gives back 0, false or null instead of failing. With a
 * lambda in the slot, its result or side effect shows what the wrapper passed on and what it
 * filtered. Because the slots outlive a test, the fixture resets them all after each one.
 */
#include "lumivane/foundation/integration_services.h"

#include <gtest/gtest.h>

namespace {

class IntegrationServicesTest : public ::testing::Test {
protected:
    void TearDown() override { IntegrationServices() = TIntegrationServiceSlots{}; }
};

TEST_F(IntegrationServicesTest, WithoutTheLayerNothingStarts)
{
    // Starts non-empty so the check shows that a fetch without a layer clears the caller's path.
    QString path = "stale";
    EXPECT_EQ(FetchToInetCache("http://example.org/a.zqm", 1, path), 0);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_NO_THROW(ReleaseModalSpeller());
    EXPECT_FALSE(StartExcelFileExport({}));
    EXPECT_FALSE(StartTextFileExport({}));
    EXPECT_FALSE(StartSQLDMLExport({}));
    EXPECT_EQ(CreateDevSpy(nullptr), nullptr);
    EXPECT_EQ(CreateValueSpeller(nullptr), nullptr);
}

TEST_F(IntegrationServicesTest, CacheStatusDecidesThePath)
{
    IntegrationServices().FetchToInetCache = [](const QString &url, int maxAgeDays,
                                                QString &localPath) {
        // Sets a path for both statuses, so the empty path after the second call can only come
        // from the wrapper clearing it.
        localPath = "/cache/" + url.section('/', -1);
        return maxAgeDays > 0 ? kInetCacheCopyPresent : 1;
    };
    QString path;
    EXPECT_EQ(FetchToInetCache("http://example.org/a.zqm", 1, path), 3);
    EXPECT_EQ(path, "/cache/a.zqm");
    EXPECT_EQ(FetchToInetCache("http://example.org/a.zqm", 0, path), 1);
    EXPECT_TRUE(path.isEmpty()); // any other status leaves no path
}

TEST_F(IntegrationServicesTest, RequestsReachTheLayer)
{
    QStringList seen;
    IntegrationServices().StartHTMLFileExport = [&](const THTMLFileExportRequest &r) {
        seen << r.FileName + "|" + r.Caption + "|" + r.MasterCaption;
    };
    IntegrationServices().StartTestDataGenerator = [&](const TTestDataRequest &r) {
        seen << QString("generate %1").arg(r.Count);
    };
    THTMLFileExportRequest html;
    html.FileName = "/tmp/out.htm";
    html.Caption = "Orders";
    html.MasterCaption = "Customers";
    EXPECT_TRUE(StartHTMLFileExport(html));
    TTestDataRequest generate;
    generate.Count = 0;
    EXPECT_FALSE(StartTestDataGenerator(generate)); // nothing for a count of 0
    generate.Count = 5;
    EXPECT_TRUE(StartTestDataGenerator(generate));
    EXPECT_EQ(seen, QStringList({"/tmp/out.htm|Orders|Customers", "generate 5"}));
}

} // namespace
