// The options of the two programs.

#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

// Each case's arguments get "--data-dir /tmp/x" appended, so only --show and --tab decide the
// result. A case with error text must fail with exactly that message, and tab 0 is what every case
// without a valid --tab expects.
TEST(CommandLineTest, ShowNamesAWindowAndTabATabOfTheSettings) {
    struct Case {
        QStringList args;
        QString show;
        int tab;
        QString error;
    } cases[] = {
        {{"--show", "settings", "--tab", "3"}, "settings", 3, {}},
        {{"--show=about"}, "about", 0, {}},
        {{"--show", "support"}, "support", 0, {}},
        {{"--show", "monitor"}, "monitor", 0, {}},
        {{"--show", "journal"},
         {},
         0,
         "option --show needs monitor, supervisor, settings, about or support"},
        {{"--show"}, {}, 0, "option --show needs monitor, supervisor, settings, about or support"},
        {{"--show", "settings", "--tab", "10"},
         {},
         0,
         "option --tab needs a tab number from 1 to 9"},
        {{"--tab=x"}, {}, 0, "option --tab needs a tab number from 1 to 9"},
    };
    for (const Case& c : cases) {
        QString error;
        const auto parsed = parseCommandLine(c.args + QStringList{"--data-dir", "/tmp/x"}, &error);
        // The joined arguments label every failed expectation, which tells the cases apart in the
        // output.
        const std::string name = c.args.join(' ').toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_FALSE(parsed) << name;
            EXPECT_EQ(error, c.error) << name;
            continue;
        }
        // ASSERT ends the test when a case that should parse does not, printing the parser's error
        // instead of reading fields of an empty result.
        ASSERT_TRUE(parsed) << name << ": " << error.toStdString();
        EXPECT_EQ(parsed->show, c.show) << name;
        EXPECT_EQ(parsed->tab, c.tab) << name;
    }
}

} // namespace
