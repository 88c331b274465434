// The device dialog: "Default" and the endpoints in order, the saved names found by prefix
// after item 0, the chosen names returned on OK; and the view's Devices command around it.
#include "AppFixture.h"

#include "desktop/CAudioDlg.h"
#include "desktop/CommandIds.h"

#include "platform/window/CDialog.h"

namespace desktoptest {
namespace {

class CAudioDlgTest : public AppFixture
{
protected:
    // Runs the dialog; the handler sees it after OnInitDialog and ends it.
    int Run(CAudioDlg& dialog, std::function<void(CDialog&)> handler)
    {
        form.modalHandler = [&](CDialog& d) {
            handler(d);
            return d.GetResult();
        };
        return dialog.DoModal();
    }
};

TEST_F(CAudioDlgTest, ListsDefaultThenTheEndpointsAndFindsTheSavedNames)
{
    ASSERT_TRUE(Start());
    const struct {
        const char* capture;
        const char* render;
        int captureSelection;
        int renderSelection;
    } cases[] = {
        {"Line In", "Headphones", 2, 2},
        {"MIC", "speak", 1, 1},        // prefix, without regard to case: the first after item 0
        {"", "", -1, -1},              // no saved name names no item
        {"Default", "def", 0, 0},      // reached only by wrapping back to item 0
        {"Nothing", "Speakers 2", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        CAudioDlg dialog(&app->devices);
        dialog.captureName = c.capture;
        dialog.renderName = c.render;
        Run(dialog, [&](CDialog& d) {
            EXPECT_EQ(d.GetTemplate().caption, "Orvanta - Audo Device Selection");
            EXPECT_EQ(d.Control(1000).items, (std::vector<std::string>{"Default", "Mic A", "Line In", "mic a"}));
            EXPECT_EQ(d.Control(1001).items, (std::vector<std::string>{"Default", "Speakers", "Headphones"}));
            EXPECT_EQ(d.Control(1000).selection, c.captureSelection);
            EXPECT_EQ(d.Control(1001).selection, c.renderSelection);
            d.ClickButton(IDCANCEL);
        });
    }
}

TEST_F(CAudioDlgTest, TemplateHasTheLabelsAndControls)
{
    COrvantaApp probe;
    const DialogTemplate& t = probe.GetResources().dialogs.at(310);
    EXPECT_EQ(t.caption, "Orvanta - Audo Device Selection");
    EXPECT_EQ(t.width, 316);
    EXPECT_EQ(t.height, 91);
    std::vector<std::string> texts;
    for (const DialogControl& control : t.controls)
        texts.push_back(control.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"OK", "Cancel", "", "Audio Capture Device:", "", "Audio Render Device:"}));
    EXPECT_EQ(t.controls[2].kind, ControlKind::ComboDropDownList);
    EXPECT_EQ(t.controls[2].id, 1000);
    EXPECT_EQ(t.controls[4].id, 1001);
}

TEST_F(CAudioDlgTest, WithoutDevicesTheListsStayEmpty)
{
    ASSERT_TRUE(Start());
    CAudioDlg dialog(nullptr);
    Run(dialog, [&](CDialog& d) {
        EXPECT_TRUE(d.Control(1000).items.empty());
        EXPECT_TRUE(d.Control(1001).items.empty());
        d.ClickButton(IDOK);
    });
    EXPECT_EQ(dialog.captureName, "");
    EXPECT_EQ(dialog.renderName, "");
}

// A first run has no saved names: OK leaves the default endpoints in use and saves no name.
TEST_F(CAudioDlgTest, OkWithoutSavedNamesKeepsTheDefaultEndpoints)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(app->captureDeviceName, "");
    form.modalHandler = [](CDialog& d) {
        d.ClickButton(IDOK);
        return d.GetResult();
    };
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_AUDIO_DEVICES));
    EXPECT_EQ(app->captureDeviceName, "");
    EXPECT_EQ(app->renderDeviceName, "");
    EXPECT_EQ(app->devices.selectedCapture, endpoints->defaultCapture);
    EXPECT_EQ(app->devices.selectedRender, endpoints->defaultRender);
}

// Devices: OK stores the chosen texts and selects the endpoints by them (the last match;
// "Default" or nothing selects the default); Cancel changes nothing.
TEST_F(CAudioDlgTest, DevicesCommandChoosesTheEndpoints)
{
    ASSERT_TRUE(Start());
    form.modalHandler = [](CDialog& d) {
        CComboBox capture;
        capture.Attach(&d, 1000);
        capture.SetCurSel(1); // "Mic A": the last match is "mic a"
        CComboBox render;
        render.Attach(&d, 1001);
        render.SetCurSel(2);
        d.ClickButton(IDOK);
        return d.GetResult();
    };
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_AUDIO_DEVICES));
    EXPECT_EQ(app->captureDeviceName, "Mic A");
    EXPECT_EQ(app->renderDeviceName, "Headphones");
    EXPECT_EQ(app->devices.selectedCapture, endpoints->capture[2]);
    EXPECT_EQ(app->devices.selectedRender, endpoints->render[1]);

    form.modalHandler = [](CDialog& d) {
        CComboBox render;
        render.Attach(&d, 1001);
        render.SetCurSel(0);
        d.ClickButton(IDCANCEL);
        return d.GetResult();
    };
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_AUDIO_DEVICES));
    EXPECT_EQ(app->renderDeviceName, "Headphones");
    EXPECT_EQ(app->devices.selectedRender, endpoints->render[1]);

    form.modalHandler = [](CDialog& d) {
        CComboBox render;
        render.Attach(&d, 1001);
        render.SetCurSel(0);
        d.ClickButton(IDOK);
        return d.GetResult();
    };
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_AUDIO_DEVICES));
    EXPECT_EQ(app->renderDeviceName, "Default");
    EXPECT_EQ(app->devices.selectedRender, endpoints->defaultRender);
    Stop();
    EXPECT_NE(Profile().find("capture=Mic A\nrender=Default\n"), std::string::npos) << Profile();
}

} // namespace
} // namespace desktoptest
