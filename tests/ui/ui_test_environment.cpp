// One QApplication for the whole test binary, created before the first test, on an offscreen
// screen of 1024×768: the smallest a shop's computer has, which every window must fit.

#include <QApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        // Windows of these tests are never shown on a real screen, whatever DISPLAY says.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            m_screens = std::make_unique<QTemporaryFile>();
            if (m_screens->open()) {
                m_screens->write(R"({"screens":[{"name":"shop","x":0,"y":0,"width":1024,)"
                                 R"("height":768,"logicalDpi":96}]})");
                m_screens->flush();
                qputenv("QT_QPA_PLATFORM",
                        "offscreen:configfile=" + QFile::encodeName(m_screens->fileName()));
            } else {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
        }
        m_app = std::make_unique<QApplication>(argc, argv);
        QGuiApplication::setApplicationDisplayName("Tamblo Чек. Сервер");
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QTemporaryFile> m_screens; // the offscreen screen's description
    std::unique_ptr<QApplication> m_app;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
