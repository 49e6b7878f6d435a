// Opening rules: retries and time-out from the configuration, and no silent guess of a port.
#include "link/ktif.h"
#include "link/qt_print.h"
#include "records/config.h"
#include "session/link_setup.h"

#include <gtest/gtest.h>

using namespace session;

TEST(LinkSetup, ConfiguredRetryAndTimeoutOutsideTheirBoundsMeanTheDefault) {
    struct Case {
        qint16 configured;
        std::optional<int> given;
        int retry;
        int timeout;
    };
    // Each row gives a configured value, an optional value from the request, and the retry and
    // timeout expected. 0 and -2 fall back to 3. Values from 1 to 1000 are kept for both. 1001 is
    // kept only as a timeout, 3001 falls back for both, and a given 7 wins over a configured 0.
    for (const Case& c : std::vector<Case>{{0, {}, 3, 3},
                                           {-2, {}, 3, 3},
                                           {1, {}, 1, 1},
                                           {12, {}, 12, 12},
                                           {1000, {}, 1000, 1000},
                                           {1001, {}, 3, 1001},
                                           {3001, {}, 3, 3},
                                           {0, 7, 7, 7}}) {
        // The configured value tags each failure; it tells every row apart except the two 0 rows,
        // which differ in given.
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(EffectiveRetry(c.configured, c.given), c.retry);
        EXPECT_EQ(EffectiveTimeout(c.configured, c.given), c.timeout);
    }
}

TEST(LinkSetup, RetryZeroInTheConfigurationStillConnects) {
    AppSettings settings;
    settings.retry = 0;
    settings.timeout = 0;
    uclKtif link;
    LinkRequest request;
    request.kind = PortKind::Named;
    request.port = QStringLiteral("/dev/null-port");
    // ConfigureLink is expected to succeed with a named port that is only a path text, and to put
    // retry and timeout on the link. Zeros from the settings arrive there as the defaults, as in
    // the 0 row of the table above.
    ASSERT_TRUE(ConfigureLink(link, request, settings).outcome.Ok());
    EXPECT_EQ(link.Retry(), DefaultRetry);
    EXPECT_EQ(link.Timeout(), DefaultTimeout);
}

TEST(LinkSetup, AdapterSearchNeverGuessesAPort) {
    // Only the USB flag together with AdapterVendorId and AdapterProductId makes an adapter: plain
    // is not USB, and other is USB with a different vendor and product.
    const PortEntry plain{"/dev/ttyS0", "", "", "", false, 0, 0};
    const PortEntry other{"/dev/ttyUSB0", "", "", "", true, 0x0403, 0x6001};
    const PortEntry adapter1{"/dev/ttyUSB1", "", "", "", true, AdapterVendorId, AdapterProductId};
    const PortEntry adapter2{"/dev/ttyUSB2", "", "", "", true, AdapterVendorId, AdapterProductId};
    AppSettings settings;
    uclKtif link;
    LinkRequest request;

    // With no adapter among the ports, the plan fails as a line error and sets no port on the
    // link. It lists every enumerated port in order, both in available and, joined by ", ", in the
    // message.
    request.enumerate = [&] { return QList<PortEntry>{plain, other}; };
    LinkPlan plan = ConfigureLink(link, request, settings);
    EXPECT_EQ(plan.outcome.kind, OutcomeKind::LineError);
    EXPECT_EQ(plan.available, (QStringList{"/dev/ttyS0", "/dev/ttyUSB0"}));
    EXPECT_TRUE(plan.outcome.message.contains("/dev/ttyS0, /dev/ttyUSB0")) << plan.outcome.message;
    EXPECT_TRUE(link.PortName().isEmpty()) << "no port was set";

    // A single adapter is taken even though a non-adapter port is listed before it, and its name
    // becomes both the plan's target and the link's port.
    request.enumerate = [&] { return QList<PortEntry>{other, adapter1}; };
    plan = ConfigureLink(link, request, settings);
    ASSERT_TRUE(plan.outcome.Ok());
    EXPECT_EQ(plan.target, "/dev/ttyUSB1");
    EXPECT_EQ(link.PortName(), "/dev/ttyUSB1");

    // Several: the caller chooses, and without a chooser the request is the user's to fix.
    request.enumerate = [&] { return QList<PortEntry>{adapter1, adapter2}; };
    plan = ConfigureLink(link, request, settings);
    EXPECT_FALSE(plan.outcome.Ok());
    EXPECT_TRUE(plan.usage);
    // The chooser receives the adapter names in enumeration order, so taking the last one gives
    // ttyUSB2.
    request.chooseAdapter = [](const QStringList& adapters) { return adapters.last(); };
    plan = ConfigureLink(link, request, settings);
    EXPECT_EQ(plan.target, "/dev/ttyUSB2");

    // Even with a chooser present, a line-settings text whose speed is not a number fails the
    // plan, again flagged as usage.
    request.settings = QStringLiteral("fast,n,8,1");
    plan = ConfigureLink(link, request, settings);
    EXPECT_FALSE(plan.outcome.Ok());
    EXPECT_TRUE(plan.usage);
}
