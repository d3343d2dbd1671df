// Text drawing needs a QGuiApplication for its fonts; the tests run on the offscreen platform.

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        m_Application = std::make_unique<QGuiApplication>(m_ArgumentCount, m_Arguments);
    }
    void TearDown() override { m_Application.reset(); }

private:
    int m_ArgumentCount = 1;
    char m_Name[16] = "test";
    char* m_Arguments[2] = {m_Name, nullptr};
    std::unique_ptr<QGuiApplication> m_Application;
};

[[maybe_unused]] testing::Environment* const kGuiEnvironment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
