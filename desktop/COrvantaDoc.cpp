/*
 * Holds the scene: room, listener, source, noise sources, reflection and reverberation settings.
 * It also holds the HRIR store, the equalisation and reverberation responses and the captured
 * audio. Commands open a source WAV, load an HRIR or PCA set, toggle capture and save the take.
 * Before any of them changes what the render thread reads, StopPlayback pauses each view whose
 * render thread is running. The capture list reports a stop through a posted WM_CAPTURE_STOPPED
 * message, which is handled on the window's thread. Being "modified" means holding captured frames
 * that differ from the count last saved.
 */
#include "desktop/COrvantaDoc.h"

#include "audio/WavFile.h"
#include "desktop/CMainFrame.h"
#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaView.h"
#include "desktop/CommandIds.h"
#include "engine/SwapHRIRStore.h"
#include "scene/SceneValue.h"

#include "platform/window/CFileDialog.h"
#include "platform/window/CMessageSink.h"
#include "platform/window/CWaitCursor.h"
#include "platform/window/StandardIds.h"

#include <memory>
#include <mutex>

// The capture list is bounded by the largest take a WAV file can hold.
COrvantaDoc::COrvantaDoc() : captureList(kMaxWavFileFrames)
{
    MapCommand(ID_OPEN_AUDIO, &COrvantaDoc::OnOpenAudio);
    MapCommand(ID_OPEN_HRIR, &COrvantaDoc::OnOpenHRIR);
    MapCommand(ID_AUDIO_CAPTURE, &COrvantaDoc::OnCapture);
    MapCommandUpdate(ID_AUDIO_CAPTURE, &COrvantaDoc::OnUpdateCapture);
    MapCommand(ID_SAVE_CAPTURED_AUDIO, &COrvantaDoc::OnSaveCapturedAudio);
    MapMessage(WM_CAPTURE_STOPPED, &COrvantaDoc::OnCaptureStopped);
    std::lock_guard<std::mutex> guard(captureList.lock);
    // The stop callback only posts, carrying the reason in wParam; OnCaptureStopped does the
    // window work.
    captureList.OnStopped([self = GetSafeHwnd()](CCaptureList::Stop reason) {
        ::PostMessage(self, WM_CAPTURE_STOPPED, static_cast<WPARAM>(reason));
    });
}

COrvantaDoc::~COrvantaDoc()
{
    // Playback stops first, so the render thread no longer reads what is freed below.
    StopPlayback();
    source.Clear();
    // The document owns its noise sources, including those retired by OnNewDocument.
    for (CAudioSource* noise : noiseSources)
        delete noise;
    noiseSources.clear();
    DeleteRetiredNoiseSources();
    hrirStore.Clear();
    ClearCaptureList();
    FreeResponses();
}

COrvantaView* COrvantaDoc::GetOrvantaView() const
{
    // The first view that is a COrvantaView, or null when there is none.
    for (CView* view : GetViews()) {
        if (auto* orvantaView = dynamic_cast<COrvantaView*>(view))
            return orvantaView;
    }
    return nullptr;
}

void COrvantaDoc::StopPlayback()
{
    // The render thread reads the sources, responses and capture list that these commands change.
    for (CView* view : GetViews()) {
        auto* orvantaView = dynamic_cast<COrvantaView*>(view);
        if (orvantaView != nullptr && orvantaView->renderThread != nullptr)
            orvantaView->OnPause();
    }
}

void COrvantaDoc::ClearCaptureList()
{
    // Declared before the guard, so the buffers Clear hands over are destroyed after the lock is
    // released.
    CCaptureList::Buffers retired;
    std::lock_guard<std::mutex> guard(captureList.lock);
    captureList.Clear(retired);
    // Reset so that IsModified compares against the new, empty list.
    savedFrames = 0;
}

void COrvantaDoc::FreeResponses()
{
    // The right channel may share the left's array; in that case it is deleted only once.
    if (eqRight != eqLeft)
        delete[] eqRight;
    delete[] eqLeft;
    delete[] reverbIR;
    eqLeft = nullptr;
    eqRight = nullptr;
    reverbIR = nullptr;
}

void COrvantaDoc::DeleteRetiredNoiseSources()
{
    for (CAudioSource* noise : retiredNoiseSources)
        delete noise;
    retiredNoiseSources.clear();
}

bool COrvantaDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return false;
    // Pauses rendering before any of the fields it reads are reset.
    StopPlayback();
    // A new scene starts without the previous one's late reverberation and equalisation history.
    if (COrvantaView* view = GetOrvantaView()) {
        // The reverb's tails are cleared under the view's own lock.
        std::lock_guard<std::mutex> guard(view->viewLock);
        view->reverb.ClearTails();
    }
    roomWidth = 4.0f;
    roomDepth = 3.0f;
    roomHeight = 2.5f;
    sampleRate = 44100;
    referenceLevel = 80.0;
    // The first four coefficients are 0.9 and the last two 0.7, matching the values SetReflection
    // passes to the room model below.
    for (int i = 0; i < 4; ++i)
        reflect[i] = 0.9;
    reflect[4] = 0.7;
    reflect[5] = 0.7;
    reverbTime = 0.3;
    for (float& gain : bandGain)
        gain = 0.0f;
    bandCount = 0;

    // The listener is at the room's centre, (2, 1.5, 1.25), and the source is 1 m further along y,
    // at (2, 2.5, 1.25).
    listener = CPosition(roomWidth * 0.5f, roomDepth * 0.5f, roomHeight * 0.5f);
    listener.direction.Set(0.0f, 0.0f);
    eqPath.clear();

    source.Clear();
    source.position = CPosition(roomWidth * 0.5f, roomDepth * 0.5f + 1.0f, roomHeight * 0.5f);
    source.position.direction.Set(-3.1415927f, 0.0f);
    sourceLevel = 0.0f;
    circuit = 1;

    roomModel.SetSampleRate(static_cast<float>(sampleRate));
    roomModel.SetRoomSize(roomWidth, roomDepth, roomHeight);
    roomModel.SetListener(listener.x, listener.y, listener.z, 0.0f, 0.0f);
    roomModel.SetSourcePosition(source.position.x, source.position.y, source.position.z);
    roomModel.SetReflection(0.9f, 0.7f, 0.7f);
    roomModel.SetMinOrder(2);
    roomModel.SetHeadModel(&nullHead);

    // The view's filters may still point at the noise sources: they are deleted once it has
    // replaced its bank.
    for (CAudioSource* noise : noiseSources) {
        noise->Clear();
        retiredNoiseSources.push_back(noise);
    }
    noiseSources.clear();
    // Releases the vector's capacity as well as its contents.
    noiseSources.shrink_to_fit();

    hrirStore.Clear();
    pcaRequested = 0;
    pcaTerms = 0;
    // Back to the null head model, which is the one the room model was just given.
    activeHeadModel = &nullHead;

    FreeResponses();
    reverbPath.clear();
    eqLength = 0;
    reverbLength = 0;
    anechoic = 0;
    capturing = false;
    lateResponsePending = false;
    openFailed = false;
    ClearCaptureList();

    UpdateAllViews(nullptr, 0);
    return true;
}

void COrvantaDoc::OnOpenAudio()
{
    CFileDialog dialog(true, ".wav", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       "Audio Files (*.wav)|*.wav||", AfxGetMainWnd());
    if (dialog.DoModal() != IDOK)
        return;
    const std::string path = dialog.GetPathName();
    StopPlayback();
    // Playback is paused before the source is reloaded at the document's sample rate. A failed
    // load leaves the message as the only result.
    if (!source.LoadFile(path.c_str(), sampleRate)) {
        AfxMessageBox("could not load source signal from " + path + "\n", MB_ICONEXCLAMATION);
        return;
    }
    // A nonzero source level is reapplied relative to the reference level. For example, 70 against
    // 80 gives -10.
    if (sourceLevel != 0.0f)
        source.SetLevel(static_cast<float>(sourceLevel - referenceLevel));
}

void COrvantaDoc::OnOpenHRIR()
{
    CFileDialog dialog(true, ".hrir", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       "HRIR Files (*.hrir,*.hrpca)|*.hrir;*.hrpca||", AfxGetMainWnd());
    if (dialog.DoModal() != IDOK)
        return;
    const std::string path = dialog.GetPathName();
    hrirPath = path;
    StopPlayback();
    // A failed load leaves the set in use untouched.
    auto loaded = std::make_unique<CHRIRStore>();
    bool ok;
    {
        CWaitCursor wait;
        // A case-insensitive ".hrpca" extension selects the PCA loader; every other path goes
        // through the HRIR loader.
        if (EqualsNoCase(WordExtension(path), ".hrpca"))
            ok = loaded->LoadPCAFile(path.c_str(), static_cast<float>(sampleRate));
        else
            ok = loaded->LoadHRIRFile(path.c_str(), static_cast<float>(sampleRate));
    }
    if (!ok) {
        AfxMessageBox("Could not open/load '" + path + "'", MB_ICONEXCLAMATION);
        return;
    }
    SwapHRIRStore(hrirStore, *loaded);
    // A scene that renders through the store follows the new set's principal components; the
    // view's bank is rebuilt for them.
    if (activeHeadModel == &hrirStore || pcaTerms != 0) {
        const int k = hrirStore.termCount;
        // Uses the requested term count when it is nonzero and below what the set offers. For
        // example, 8 of 20 gives 8, while 0 or 30 of 20 gives 20.
        pcaTerms = pcaRequested != 0 && pcaRequested < k ? pcaRequested : k;
        if (COrvantaView* view = GetOrvantaView())
            view->RebuildBank();
    }
}

void COrvantaDoc::OnCapture()
{
    // The flag is flipped under the capture lock, the same lock ClearCaptureList and IsModified
    // take.
    std::lock_guard<std::mutex> guard(captureList.lock);
    capturing = !capturing;
}

void COrvantaDoc::OnUpdateCapture(CCmdUI* ui)
{
    ui->Enable(true);
    ui->SetCheck(capturing ? 1 : 0);
}

LRESULT COrvantaDoc::OnCaptureStopped(WPARAM reason, LPARAM)
{
    // A Full reason gets the file-size text; any other reason is reported as out of memory.
    const char* text = static_cast<CCaptureList::Stop>(reason) == CCaptureList::Stop::Full
        ? "Capture stopped: the take fills a WAV file"
        : "Capture stopped: out of memory";
    // If the main window is not a CMainFrame, the stop is handled silently.
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) {
        frame->statusBar.SetPaneText(0, text);
        frame->UpdateCommandUI();
    }
    return 0;
}

void COrvantaDoc::OnSaveCapturedAudio()
{
    SaveCapturedAudio();
}

bool COrvantaDoc::SaveCapturedAudio()
{
    CFileDialog dialog(false, ".wav", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Audio Files (*.wav)|*.wav||",
                       nullptr);
    if (dialog.DoModal() != IDOK)
        return false;
    const std::string path = dialog.GetPathName();
    // Written straight from the list while the render thread may go on appending to it: only
    // the frames held now, copied without the capture lock.
    CCaptureList::Reader take(captureList);
    // A take longer than kMaxWavFileFrames is not written, and a zero result reports failure.
    const int written = take.Frames() <= kMaxWavFileFrames
        ? WriteWavFile(sampleRate, path.c_str(), static_cast<int>(take.Frames()),
                       [&take](float* frames, int count) { return take.Read(frames, count); })
        : 0;
    if (written == 0) {
        AfxMessageBox("Unable to save audio to '" + path + "'", MB_ICONEXCLAMATION);
        return false;
    }
    // IsModified stays false until more frames arrive.
    savedFrames = take.Frames();
    return true;
}

bool COrvantaDoc::IsModified() const
{
    std::lock_guard<std::mutex> guard(captureList.lock);
    // Modified only when frames exist and their count differs from the last save. For example,
    // 1500 frames after saving 1000 counts as modified.
    return captureList.Frames() > 0 && captureList.Frames() != savedFrames;
}

bool COrvantaDoc::SaveModified()
{
    if (!IsModified())
        return true;
    // When no question can be asked, the user is warned and closing goes ahead.
    if (!CMessageSink::Current().CanAsk()) {
        AfxMessageBox("The captured audio was not saved", MB_ICONEXCLAMATION);
        return true;
    }
    switch (AfxMessageBox("Save the captured audio before closing?", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        // Yes closes only if the save succeeds; Cancel, like any other answer besides No, keeps
        // the document open.
        return SaveCapturedAudio();
    case IDNO:
        return true;
    default:
        return false;
    }
}
