// COrvantaView's input: the wheel that carries the main source along its circuit, the keys that
// turn the listener, change levels and start or stop playback, the head tracker and its
// commands, the facing panes and the device choice.
#include "desktop/CAudioDlg.h"
#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "scene/SceneBounds.h"

#include "platform/window/CCmdUI.h"
#include "platform/window/StandardIds.h"
#include "platform/window/VirtualKeys.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kWheelStep = 0.1; // rad per notch
constexpr double kTurnStep = 0.1;  // rad per key press
constexpr float kLevelStep = 1.0f; // dB per key press

// The keys stop where a scene's level would be refused, so no gain grows beyond what a scene
// may give.
void StepLevel(CAudioSource& source, float step)
{
    // The level is clamped to the range from -kMaxSceneLevel to kMaxSceneLevel. For example, with
    // the level 0.5 dB short of the maximum, a step of +1 stops at the maximum.
    const double level = std::clamp(static_cast<double>(source.level) + step, -kMaxSceneLevel, kMaxSceneLevel);
    source.SetLevel(static_cast<float>(level));
}

// Only sources with autoLevel set are changed. Sources with a fixed level are left alone.
void StepAutoLevels(COrvantaDoc& doc, float step)
{
    if (doc.source.autoLevel)
        StepLevel(doc.source, step);
    for (CAudioSource* noise : doc.noiseSources) {
        if (noise->autoLevel)
            StepLevel(*noise, step);
    }
}

// Whole degrees, truncated toward zero.
int Degrees(float radians)
{
    // For example, -0.05 rad is about -2.86 degrees and reads as -2.
    return static_cast<int>(radians * 180.0 / std::numbers::pi);
}
} // namespace

// The main source moves by 0.1 rad per notch around the listener and keeps its distance r. Circuit
// 1 turns in the floor plane, with the angle measured from +y toward +x, and circuit 2 turns in
// the y-z plane. A step that would leave the room, strictly inside its walls, is refused and the
// source stays put. A move turns the source toward the listener and updates the filters without
// rebuilding the reverberation.
bool COrvantaView::OnMouseWheel(UINT, short zDelta, CPoint)
{
    COrvantaDoc* doc = GetDocument();
    if (doc != nullptr) {
        CPosition& source = doc->source.position;
        const CPosition& listener = doc->listener;
        const float r = source.DistanceTo(listener.x, listener.y, listener.z);
        const bool forward = zDelta > 0;
        bool moved = false;
        if (doc->circuit == 1) {
            double angle = std::atan2(source.x - listener.x, source.y - listener.y);
            angle += forward ? -kWheelStep : kWheelStep;
            const auto x = static_cast<float>(listener.x + r * std::sin(angle));
            const auto y = static_cast<float>(listener.y + r * std::cos(angle));
            if (x > 0.0f && x < doc->roomWidth && y > 0.0f && y < doc->roomDepth) {
                source.x = x;
                source.y = y;
                moved = true;
            }
        } else if (doc->circuit == 2) {
            double angle = std::atan2(source.z - listener.z, source.y - listener.y);
            angle += forward ? kWheelStep : -kWheelStep;
            const auto y = static_cast<float>(listener.y + r * std::cos(angle));
            const auto z = static_cast<float>(listener.z + r * std::sin(angle));
            if (z > 0.0f && z < doc->roomHeight && y > 0.0f && y < doc->roomDepth) {
                source.y = y;
                source.z = z;
                moved = true;
            }
        }
        if (moved) {
            source.PointAtPosition(listener);
            UpdateFilters(false);
        }
    }
    // The repaint and the default handling happen whether or not the source moved.
    Invalidate(true);
    return Default() != 0;
}

void COrvantaView::OnKeyDown(UINT key, UINT, UINT)
{
    COrvantaDoc* doc = GetDocument();
    if (doc != nullptr) {
        CPosition& listener = doc->listener;
        if (key == VK_PRIOR || key == VK_NEXT) {
            // Page Up turns the listener by -0.1 rad and Page Down by +0.1 rad, keeping the
            // elevation.
            const double step = key == VK_PRIOR ? -kTurnStep : kTurnStep;
            listener.SetDirection(static_cast<float>(listener.direction.azimuth + step), listener.direction.elevation);
            UpdateFilters(false);
            Invalidate(true);
        } else if (key == VK_UP) {
            StepAutoLevels(*doc, kLevelStep);
        } else if (key == VK_DOWN) {
            StepAutoLevels(*doc, -kLevelStep);
        }
    }
    Default();
}

void COrvantaView::OnChar(UINT key, UINT, UINT)
{
    // The space bar toggles playback, chosen by the playing flag.
    if (key == VK_SPACE) {
        if (playing != 0)
            OnPause();
        else
            OnPlay();
    }
    Default();
}

LRESULT COrvantaView::OnTrackerAngles(WPARAM azimuth, LPARAM elevation)
{
    // WPARAM is unsigned, so the azimuth is read back through the signed LPARAM first; a negative
    // angle such as -30 degrees then arrives as -0.5236 rad.
    const auto degreesAzimuth = static_cast<int>(static_cast<LPARAM>(azimuth));
    const auto degreesElevation = static_cast<int>(elevation);
    if (COrvantaDoc* doc = GetDocument()) {
        doc->listener.SetDirection(static_cast<float>(degreesAzimuth * std::numbers::pi / 180.0),
                                   static_cast<float>(degreesElevation * std::numbers::pi / 180.0));
        UpdateFilters(false);
        Invalidate(true);
    }
    return 0;
}

// Nothing happens without a tracker. Turning the tracker on starts it only if no device is open
// yet. Turning it off stops it, faces the listener forward at (0, 0), updates the filters and
// repaints.
void COrvantaView::OnHeadTracker()
{
    if (!CHeadTracker::found)
        return;
    // This flips the flag between 0 and 1.
    trackerOn = 1 - trackerOn;
    if (trackerOn != 0) {
        if (CHeadTracker::device == nullptr)
            tracker.Start(this);
        return;
    }
    if (CHeadTracker::device != nullptr)
        tracker.Stop();
    if (COrvantaDoc* doc = GetDocument()) {
        doc->listener.SetDirection(0.0f, 0.0f);
        UpdateFilters(false);
    }
    Invalidate(true);
}

void COrvantaView::OnUpdateHeadTracker(CCmdUI* ui)
{
    ui->Enable(CHeadTracker::found);
    ui->SetCheck(trackerOn);
}

void COrvantaView::OnHeadTrackerReset()
{
    // The latest report already has the offset taken off: adding it makes the current head
    // direction read 0 from the next report on.
    if (CHeadTracker::found)
        CHeadTracker::azimuthOffset += CHeadTracker::azimuth - 0.0;
}

void COrvantaView::OnUpdateHeadTrackerReset(CCmdUI* ui)
{
    ui->Enable(CHeadTracker::found);
}

void COrvantaView::OnUpdateAzimuthPane(CCmdUI* ui)
{
    ui->Enable(true);
    // The pane shows whole degrees truncated toward zero.
    if (const COrvantaDoc* doc = GetDocument())
        ui->SetText("AZ=" + std::to_string(Degrees(doc->listener.direction.azimuth)));
}

void COrvantaView::OnUpdateElevationPane(CCmdUI* ui)
{
    ui->Enable(true);
    if (const COrvantaDoc* doc = GetDocument())
        ui->SetText("EL=" + std::to_string(Degrees(doc->listener.direction.elevation)));
}

// The dialog opens on the current capture and render names. OK stores the chosen names and selects
// those devices, while any other result leaves both unchanged.
void COrvantaView::OnDevices()
{
    COrvantaApp* app = OrvantaApp();
    if (app == nullptr)
        return;
    CAudioDlg dialog(&app->devices);
    dialog.captureName = app->captureDeviceName;
    dialog.renderName = app->renderDeviceName;
    if (dialog.DoModal() != IDOK)
        return;
    app->captureDeviceName = dialog.captureName;
    app->renderDeviceName = dialog.renderName;
    SelectDevicesByName(*app);
}
