#pragma once
#include "audio/CAudioSource.h"
#include "audio/CCaptureList.h"
#include "engine/CHRIRStore.h"
#include "engine/CNullHead.h"
#include "engine/CPosition.h"
#include "engine/CRoomModel.h"
#include "engine/CSphericalHead.h"
#include "scene/SceneLine.h"

#include "platform/window/CDocument.h"

#include <atomic>
#include <string>
#include <vector>

class COrvantaView;

// The scene of the desktop renderer: room, reflections and band gains, rate and reference level,
// listener, the main source and the noise sources, the head models, the room model, the
// equalisation and reverberation responses, and the captured output blocks. The view reads the
// members directly.
class COrvantaDoc : public CDocument
{
public:
    static constexpr int kBands = 7;

    std::string scenePath;
    float roomWidth = 0.0f;
    float roomDepth = 0.0f;
    float roomHeight = 0.0f;
    double reflect[6] = {};
    float bandFreq[kBands] = {125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f};
    float bandGain[kBands] = {};
    int bandCount = 0;
    int sampleRate = 44100;
    double referenceLevel = 80.0;
    CPosition listener;
    std::string eqPath;
    float* eqLeft = nullptr;  // owned
    float* eqRight = nullptr; // owned unless it is eqLeft
    int eqLength = 0;
    int circuit = 1;
    float sourceLevel = 0.0f;
    CAudioSource source;
    std::vector<CAudioSource*> noiseSources; // owned
    int useSphericalHead = 0;
    int useNullHead = 0;
    std::string hrirPath;
    int pcaRequested = 0;
    int pcaTerms = 0;
    CNullHead nullHead;
    CSphericalHead sphericalHead;
    CHRIRStore hrirStore;
    CHRIRModel* activeHeadModel = &nullHead;
    std::string reverbPath;
    double reverbTime = 0.3;
    CRoomModel roomModel;
    float* reverbIR = nullptr; // owned
    int reverbLength = 0;
    int anechoic = 0;
    // Read by the render thread without a lock; written under captureList.lock, where the
    // render thread turns it off when the list is full.
    std::atomic<bool> capturing{false};
    CCaptureList captureList;

    COrvantaDoc();
    ~COrvantaDoc() override;

    bool OnNewDocument() override;
    bool OnOpenDocument(const char* path) override;

    void OnOpenAudio();
    void OnOpenHRIR();
    void OnCapture();
    void OnUpdateCapture(CCmdUI* ui);
    void OnSaveCapturedAudio();
    // The save of File > Save Captured Audio: true once the file is written; false when the
    // dialog was cancelled or the file could not be written (said in a message box).
    bool SaveCapturedAudio();
    // Captured frames that no save has written yet.
    bool IsModified() const override;
    // Before the program closes, a capture not saved yet: save it, discard it or stay open.
    // Without anyone to ask (headless) the program closes, and says the capture was not saved.
    bool SaveModified() override;
    // Posted by the capture list when capture stopped by itself: says so in the status bar.
    LRESULT OnCaptureStopped(WPARAM reason, LPARAM);

    // The view of this document, or null.
    COrvantaView* GetOrvantaView() const;
    // Noise sources that New and Open took out of the scene: the view's filters may still point
    // at them until it has built a new bank, which then deletes them.
    void DeleteRetiredNoiseSources();
    // Set by a successful open: the view rebuilds the late responses once its new bank exists.
    bool lateResponsePending = false;
    // Set by an open that failed: the document holds part of a scene while the view's filters
    // are still the previous scene's, some pointing at its cleared noise sources. Play is refused
    // until New or an open succeeds.
    bool openFailed = false;
    // Samples of the late response the room model gives this scene (0 for an anechoic one).
    int LateLength() const;

private:
    void StopPlayback();
    void ClearCaptureList();
    void FreeResponses();
    // The reader: one property line of a section; false with a message in failure.
    bool ReadProperty(SceneSection section, const std::string& line, const std::string& value,
                      CAudioSource* noise, std::string& failure);
    bool ReadConfig(const std::string& line, const std::string& value, std::string& failure);
    bool ReadListener(const std::string& line, const std::string& value, std::string& failure);
    bool ReadSource(const std::string& line, const std::string& value, std::string& failure);
    bool ReadNoise(const std::string& line, const std::string& value, CAudioSource& noise,
                   std::string& failure);
    bool ReadHRIR(const std::string& value, std::string& failure);
    void ReadReverb(const std::string& value);
    void ReadEqualisation(const std::string& value);
    bool ReadAudio(CAudioSource& target, const std::string& value, const char* failureText,
                   std::string& failure);
    void ReadLevel(CAudioSource& target, const std::string& value, bool mainSource);
    // False, after its message, when the scene's late response is too costly to compute.
    bool FinishOpen();

    std::vector<CAudioSource*> retiredNoiseSources; // owned
    // The frames of captureList that the last save wrote; 0 once the list is emptied.
    long long savedFrames = 0;
};
