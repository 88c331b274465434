// The scene reader of COrvantaDoc: a scene document's sections and keys into the document.
#include "desktop/COrvantaDoc.h"

#include "audio/ResponseRate.h"
#include "audio/WavFile.h"
#include "desktop/COrvantaApp.h"
#include "engine/SwapHRIRStore.h"
#include "engine/CLateReverb.h"
#include "scene/CSceneFile.h"
#include "scene/SceneBounds.h"
#include "scene/SceneValue.h"

#include "platform/window/CMessageSink.h"
#include "platform/window/CWaitCursor.h"

#include <unistd.h>

#include <memory>

namespace {
constexpr double kPi = 3.141592653589793;

using Pieces = std::vector<std::string>;

// Puts the item in single quotes after the text: ("Invalid config value", "room 3") gives Invalid
// config value 'room 3'.
std::string Quoted(const char* text, const std::string& item)
{
    return std::string(text) + " '" + item + "'";
}

// The facing of a pose: one or two numbers are azimuth and elevation in degrees, three a point.
void ReadFacing(CPosition& pose, const Pieces& pieces)
{
    // With three or more pieces, the first three are a point the pose is turned toward; any
    // further pieces are ignored, and a missing number counts as 0.
    if (pieces.size() >= 3) {
        pose.PointAt(static_cast<float>(ListNumber(pieces, 0, 0.0)), static_cast<float>(ListNumber(pieces, 1, 0.0)),
                     static_cast<float>(ListNumber(pieces, 2, 0.0)));
        return;
    }
    // Degrees become radians: "90" gives azimuth π/2 and, with no second piece, elevation 0.
    pose.SetDirection(static_cast<float>(ListNumber(pieces, 0, 0.0) * kPi / 180.0),
                      static_cast<float>(ListNumber(pieces, 1, 0.0) * kPi / 180.0));
}

// Reads a response file's channels at the scene rate. Returns the sample count, or -1 when the
// file cannot be read or converted (nothing is then allocated).
int ReadResponse(const std::string& path, int sceneRate, float** left, float** right, int* channels)
{
    int frames = 0;
    int fileRate = 0;
    *left = nullptr;
    *right = nullptr;
    // A zero return from the reader is the failure case; channels is filled by the reader.
    if (ReadWavFile(left, right, path.c_str(), &frames, channels, &fileRate) == 0)
        return -1;
    // At the scene rate the buffers come back as read, and the count is the file's frame count.
    if (fileRate == sceneRate)
        return frames;
    const int capacity = ConvertedCapacity(frames, fileRate, sceneRate);
    // A negative capacity means the response cannot be converted: both buffers are freed and
    // nulled, so the caller sees no allocation.
    if (capacity < 0) {
        delete[] *left;
        delete[] *right;
        *left = nullptr;
        *right = nullptr;
        return -1;
    }
    // The right channel is converted with the same frames and capacity; the count returned is the
    // left channel's and stands for both.
    const int count = ConvertResponse(*left, frames, fileRate, sceneRate, capacity);
    if (*right != nullptr)
        ConvertResponse(*right, frames, fileRate, sceneRate, capacity);
    return count;
}
} // namespace

bool COrvantaDoc::OnOpenDocument(const char* path)
{
    // The document is reset first, and openFailed is raised before anything is read: every early
    // return below leaves it set, and only the end of a complete read clears it.
    OnNewDocument();
    openFailed = true;
    CSceneFile file;
    if (!file.Open(path)) {
        AfxMessageBox(Quoted("Could not find file", path), MB_ICONEXCLAMATION);
        return false;
    }
    scenePath = path;
    // Relative file names in the scene are taken from its folder.
    std::string folder = scenePath;
    // A backslash is looked for first and a slash only when there is none. For example,
    // C:\scenes\hall.txt gives C:\scenes; with no separator at all, the whole path stays as the
    // folder.
    std::size_t cut = folder.rfind('\\');
    if (cut == std::string::npos)
        cut = folder.rfind('/');
    if (cut != std::string::npos)
        folder.erase(cut);
    // A folder that cannot be entered leaves the current directory as it was.
    [[maybe_unused]] const int moved = chdir(folder.c_str());
    // The wait cursor lasts until this method returns on any path.
    CWaitCursor wait;

    SceneSection section = SceneSection::None;
    std::unique_ptr<CAudioSource> noise;
    std::string line;
    std::string value;
    std::string failure;
    while (file.ReadLine(line)) {
        if (IsSkippedLine(line))
            continue;
        if (IsHeaderLine(line)) {
            // Each header ends the previous Noise section: its source moves to noiseSources and
            // the pointer becomes null, so noise is non-null only inside a Noise section.
            if (noise != nullptr)
                noiseSources.push_back(noise.release());
            section = HeaderSection(line);
            // A Source header sets circuit to 0, so a scene with a source section has no circuit
            // unless that section names one.
            if (section == SceneSection::Source)
                circuit = 0;
            else if (section == SceneSection::Noise)
                noise = std::make_unique<CAudioSource>();
            continue;
        }
        // Lines before the first header, and lines without a value, are ignored.
        if (section == SceneSection::None || !PropertyValue(line, value))
            continue;
        // The first bad property ends the open with its message. Properties already read stay in
        // the document, and a noise source still being built is deleted with the unique pointer.
        if (!ReadProperty(section, line, value, noise.get(), failure)) {
            AfxMessageBox(failure, MB_ICONEXCLAMATION);
            return false;
        }
    }
    // A read error is only reported once the loop ends, because ReadLine returns false for both
    // the end of the file and a failure.
    if (file.Failed()) {
        AfxMessageBox(file.Failure(), MB_ICONEXCLAMATION);
        return false;
    }
    // The last Noise section has no following header to store its source.
    if (noise != nullptr)
        noiseSources.push_back(noise.release());
    file.Close();
    if (!FinishOpen())
        return false;
    openFailed = false;
    return true;
}

int COrvantaDoc::LateLength() const
{
    if (anechoic != 0)
        return 0;
    // The reverberation time in samples, rounded: 44100 × 0.3 + 0.5 = 13230.5 gives 13230, capped
    // at kMaxLateLength; zero or a negative time gives 0.
    const double samples = sampleRate * reverbTime + 0.5;
    return samples > 0.0 ? static_cast<int>(std::min(samples, static_cast<double>(CLateReverb::kMaxLateLength))) : 0;
}

bool COrvantaDoc::FinishOpen()
{
    // A main source without a position sits at the listener and is heard dry in both ears.
    if (source.noPosition != 0) {
        // A source marked with position none takes the listener's coordinates here, after every
        // property has been read.
        source.position.x = listener.x;
        source.position.y = listener.y;
        source.position.z = listener.z;
    }
    roomModel.SetSampleRate(static_cast<float>(sampleRate));
    roomModel.SetRoomSize(roomWidth, roomDepth, roomHeight);
    roomModel.SetListener(listener.x, listener.y, listener.z, listener.direction.azimuth, listener.direction.elevation);
    roomModel.SetSourcePosition(source.position.x, source.position.y, source.position.z);
    // The wall coefficient in reflect[0] stands for all four walls; reflect[4] and reflect[5] are
    // the config line's second and third numbers.
    roomModel.SetReflection(static_cast<float>(reflect[0]), static_cast<float>(reflect[4]), static_cast<float>(reflect[5]));
    if (bandCount > 0)
        roomModel.SetBandGains(bandCount, bandFreq, bandGain);
    // A scene is anechoic only with all three coefficients zero, no gains line and no
    // reverberation file; a reverberation time alone does not stop it.
    if (reflect[0] == 0.0 && reflect[4] == 0.0 && reflect[5] == 0.0 && bandCount == 0 && reverbLength == 0)
        anechoic = 1;
    roomModel.SetMinOrder(2);
    roomModel.SetHeadModel(activeHeadModel);
    // A small room with a long reverberation has more image sources than a late response can
    // be computed from in good time: refused, rather than the program stopping for minutes.
    if (!roomModel.LateResponseAccepted(LateLength())) {
        AfxMessageBox(Quoted("Room too small for its reverberation time", scenePath), MB_ICONEXCLAMATION);
        return false;
    }
    // The view computes the late responses once it has built the filters of this scene.
    lateResponsePending = true;
    // The views are updated only after lateResponsePending is set, so their initial update
    // computes the late responses.
    UpdateAllViews(nullptr, 0);
    return true;
}

bool COrvantaDoc::ReadProperty(SceneSection section, const std::string& line, const std::string& value,
                               CAudioSource* noise, std::string& failure)
{
    switch (section) {
    case SceneSection::Config:
        return ReadConfig(line, value, failure);
    case SceneSection::Listener:
        return ReadListener(line, value, failure);
    case SceneSection::Source:
        return ReadSource(line, value, failure);
    case SceneSection::Noise:
        // Safe to dereference: OnOpenDocument creates a noise source at each Noise header, so this
        // case always has one.
        return ReadNoise(line, value, *noise, failure);
    case SceneSection::None:
        break;
    }
    return true;
}

bool COrvantaDoc::ReadConfig(const std::string& line, const std::string& value, std::string& failure)
{
    const Pieces p = ListPieces(value);
    // Set before the key is matched, so every false return below carries this message; an unknown
    // key replaces it.
    failure = Quoted("Invalid config value", line);
    if (LineHasKey(line, "room")) {
        // Missing sizes default to 5, so "room 4 6" gives 4 × 6 × 5. Each size must be above 0 and
        // at most kMaxSceneCoordinate, and the negated test also rejects a NaN.
        const double size[3] = {ListNumber(p, 0, 5.0), ListNumber(p, 1, 5.0), ListNumber(p, 2, 5.0)};
        for (double s : size) {
            if (!(s > 0.0 && s <= kMaxSceneCoordinate))
                return false;
        }
        roomWidth = static_cast<float>(size[0]);
        roomDepth = static_cast<float>(size[1]);
        roomHeight = static_cast<float>(size[2]);
    } else if (LineHasKey(line, "reflect")) {
        if (!ListWithin(p, 3, kMaxReflection))
            return false;
        // The first number is used for all four walls; with defaults of 0.5, "reflect 0.7" gives
        // walls 0.7 and 0.5 for the other two.
        const double wall = ListNumber(p, 0, 0.5);
        for (int i = 0; i < 4; ++i)
            reflect[i] = wall;
        reflect[4] = ListNumber(p, 1, 0.5);
        reflect[5] = ListNumber(p, 2, 0.5);
    } else if (LineHasKey(line, "gains")) {
        if (!ListWithinFloats(p, kBands))
            return false;
        // Resetting the count makes a later gains line replace an earlier one, and the loop stops
        // at kBands values.
        bandCount = 0;
        for (std::size_t i = 0; i < p.size() && bandCount < kBands; ++i)
            bandGain[bandCount++] = static_cast<float>(TextNumber(p[i]));
    } else if (LineHasKey(line, "srate")) {
        // A missing rate reads as 0, which is left for IsSceneRate to judge.
        const int rate = ListInteger(p, 0, 0);
        if (!IsSceneRate(rate))
            return false;
        sampleRate = rate;
    } else if (LineHasKey(line, "level")) {
        if (!ListWithin(p, 1, kMaxSceneLevel))
            return false;
        referenceLevel = ListNumber(p, 0, 0.0);
    } else if (LineHasKey(line, "reverb")) {
        const std::string word = FirstPiece(value);
        // A word without a dot, or not ending in .wav, must be a valid reverberation time. A .wav
        // name is not checked here, and a load failure in ReadReverb only shows a message without
        // failing the open.
        if (word.find('.') == std::string::npos || !EqualsNoCase(WordExtension(word), ".wav")) {
            if (!IsReverbTime(TextNumber(word)))
                return false;
        }
        ReadReverb(value);
    } else if (LineHasKey(line, "capture-device")) {
        // Device names are passed to the application; without one (headless) the line is accepted
        // and ignored.
        if (COrvantaApp* app = OrvantaApp())
            app->SelectCaptureDeviceByName(value);
    } else if (LineHasKey(line, "render-device")) {
        if (COrvantaApp* app = OrvantaApp())
            app->SelectRenderDeviceByName(value);
    } else {
        failure = Quoted("Unknown config property", line);
        return false;
    }
    return true;
}

bool COrvantaDoc::ReadListener(const std::string& line, const std::string& value, std::string& failure)
{
    const Pieces p = ListPieces(value);
    failure = Quoted("Invalid listener value", line);
    if (LineHasKey(line, "position")) {
        if (!AreSceneCoordinates(p))
            return false;
        // A whole new pose is assigned, so a facing line that comes before position is replaced by
        // the constructor's facing.
        listener = CPosition(static_cast<float>(ListNumber(p, 0, 0.0)), static_cast<float>(ListNumber(p, 1, 0.0)),
                             static_cast<float>(ListNumber(p, 2, 0.0)));
    } else if (LineHasKey(line, "facing")) {
        if (!IsSceneFacing(p))
            return false;
        ReadFacing(listener, p);
    } else if (LineHasKey(line, "hrir")) {
        return ReadHRIR(value, failure);
    } else if (LineHasKey(line, "npca")) {
        // 0 asks for every term. With a loaded set of 20 terms, npca 8 gives 8 and npca 30 gives
        // 20. termCount is the set already loaded, and ReadHRIR recomputes the count from
        // pcaRequested when a later hrir line loads a set.
        const int n = ListInteger(p, 0, 0);
        if (n < 0)
            return false;
        pcaRequested = n;
        const int k = hrirStore.termCount;
        pcaTerms = n != 0 && n < k ? n : k;
    } else if (LineHasKey(line, "equalisation")) {
        // An equalisation file that fails to load shows a message but does not fail the open.
        ReadEqualisation(value);
    } else {
        failure = Quoted("Unknown listener property", line);
        return false;
    }
    return true;
}

bool COrvantaDoc::ReadSource(const std::string& line, const std::string& value, std::string& failure)
{
    const Pieces p = ListPieces(value);
    failure = Quoted("Invalid source value", line);
    if (LineHasKey(line, "position")) {
        // Position none is resolved by FinishOpen, which places the source at the listener.
        if (FirstWord(value) == "none") {
            source.noPosition = 1;
            return true;
        }
        if (!AreSceneCoordinates(p))
            return false;
        // As for the listener, a facing line placed before position is replaced by this
        // assignment.
        source.position = CPosition(static_cast<float>(ListNumber(p, 0, 0.0)), static_cast<float>(ListNumber(p, 1, 0.0)),
                                    static_cast<float>(ListNumber(p, 2, 0.0)));
    } else if (LineHasKey(line, "facing")) {
        if (!IsSceneFacing(p))
            return false;
        ReadFacing(source.position, p);
    } else if (LineHasKey(line, "audio")) {
        return ReadAudio(source, value, "could not load source signal from ", failure);
    } else if (LineHasKey(line, "level")) {
        if (!IsSceneLevelValue(p, referenceLevel))
            return false;
        ReadLevel(source, value, true);
    } else if (LineHasKey(line, "loop")) {
        const std::string word = FirstPiece(value);
        // "on", or any word whose integer reading is non-zero, turns looping on; "loop 1" gives 1.
        source.loop = word == "on" || TextInteger(word) != 0 ? 1 : 0;
    } else if (LineHasKey(line, "circuit")) {
        const std::string word = FirstPiece(value);
        // Named directions map to 1 or 2, and any other word is taken as an integer.
        if (word == "horizontal" || word == "on" || word == "azimuth")
            circuit = 1;
        else if (word == "vertical" || word == "elevation")
            circuit = 2;
        else
            circuit = TextInteger(word);
    } else {
        failure = Quoted("Unknown source property", line);
        return false;
    }
    return true;
}

bool COrvantaDoc::ReadNoise(const std::string& line, const std::string& value, CAudioSource& noise,
                            std::string& failure)
{
    const Pieces p = ListPieces(value);
    failure = Quoted("Invalid noise value", line);
    if (LineHasKey(line, "position")) {
        if (FirstWord(value) == "none") {
            noise.noPosition = 1;
            return true;
        }
        if (!AreSceneCoordinates(p))
            return false;
        // Noise sources are placed through SetPosition, and their section has no facing key.
        noise.SetPosition(CPosition(static_cast<float>(ListNumber(p, 0, 0.0)), static_cast<float>(ListNumber(p, 1, 0.0)),
                                    static_cast<float>(ListNumber(p, 2, 0.0))));
    } else if (LineHasKey(line, "audio")) {
        return ReadAudio(noise, value, "could not load noise signal from ", failure);
    } else if (LineHasKey(line, "level")) {
        if (!IsSceneLevelValue(p, referenceLevel))
            return false;
        ReadLevel(noise, value, false);
    } else if (LineHasKey(line, "loop")) {
        const std::string word = FirstPiece(value);
        noise.loop = word == "on" || TextInteger(word) != 0 ? 1 : 0;
    } else {
        failure = Quoted("Unknown noise property", line);
        return false;
    }
    return true;
}

bool COrvantaDoc::ReadHRIR(const std::string& value, std::string& failure)
{
    const std::string word = FirstWord(value);
    hrirPath = word;
    const std::string extension = WordExtension(word);
    // The head flags and term count are cleared before the word is examined, whichever model it
    // names.
    useSphericalHead = 0;
    useNullHead = 0;
    pcaTerms = 0;
    if (EqualsNoCase(extension, "spherical") || EqualsNoCase(extension, "sphere")) {
        useSphericalHead = 1;
        // The built-in models need no file; hrirPath still records the word.
        activeHeadModel = &sphericalHead;
        return true;
    }
    if (EqualsNoCase(extension, "null")) {
        useNullHead = 1;
        activeHeadModel = &nullHead;
        return true;
    }
    // Loaded aside: a set that fails to load never replaces the one the view may still use.
    auto loaded = std::make_unique<CHRIRStore>();
    const bool pca = EqualsNoCase(extension, ".hrpca");
    // Both kinds are loaded at the current sampleRate, so an srate line has to come before the
    // hrir line to apply to it.
    const bool ok = pca ? loaded->LoadPCAFile(word.c_str(), static_cast<float>(sampleRate))
                        : loaded->LoadHRIRFile(word.c_str(), static_cast<float>(sampleRate));
    if (!ok) {
        failure = Quoted("Could not open/load", hrirPath);
        return false;
    }
    // The loaded set replaces the document's set only after it loaded completely.
    SwapHRIRStore(hrirStore, *loaded);
    if (pca) {
        const int k = hrirStore.termCount;
        // The term count comes from an earlier npca line, limited to the set's size in the same
        // way as in ReadListener.
        pcaTerms = pcaRequested != 0 && pcaRequested < k ? pcaRequested : k;
    }
    activeHeadModel = &hrirStore;
    return true;
}

void COrvantaDoc::ReadReverb(const std::string& value)
{
    const std::string word = FirstPiece(value);
    reverbPath = word;
    // A time is stored and the path word is kept in reverbPath; an impulse response already loaded
    // is not freed on this path.
    if (word.find('.') == std::string::npos || !EqualsNoCase(WordExtension(word), ".wav")) {
        reverbTime = TextNumber(word);
        return;
    }
    // The previous response is dropped before loading, so a failed load leaves no response, a
    // length of 0 and an open that continues.
    delete[] reverbIR;
    reverbIR = nullptr;
    reverbLength = 0;
    float* left = nullptr;
    float* right = nullptr;
    int channels = 1;
    const int count = ReadResponse(word, sampleRate, &left, &right, &channels);
    if (count < 0) {
        AfxMessageBox(Quoted("Could not open/load", reverbPath), MB_ICONEXCLAMATION);
        return;
    }
    if (right != nullptr) {
        // Two channels are averaged into one: samples 0.4 and 0.2 give 0.3.
        for (int i = 0; i < count; ++i)
            left[i] = (left[i] + right[i]) * 0.5f;
        delete[] right;
    }
    reverbIR = left;
    reverbLength = count;
}

void COrvantaDoc::ReadEqualisation(const std::string& value)
{
    eqPath = FirstWord(value);
    // For a mono response eqRight points at eqLeft, so it is freed only when it is a separate
    // buffer.
    if (eqRight != eqLeft)
        delete[] eqRight;
    delete[] eqLeft;
    eqLeft = nullptr;
    eqRight = nullptr;
    eqLength = 0;
    float* left = nullptr;
    float* right = nullptr;
    int channels = 1;
    const int count = ReadResponse(eqPath, sampleRate, &left, &right, &channels);
    // The equalisation filter runs on rings of this length: a longer response cannot be applied.
    if (count < 0 || count > CLateReverb::kDesktopEqRingSize) {
        delete[] left;
        delete[] right;
        AfxMessageBox(Quoted("Could not open/load", eqPath), MB_ICONEXCLAMATION);
        return;
    }
    eqLeft = left;
    // A mono file serves both ears through the same buffer, the case the release above allows for.
    eqRight = right != nullptr ? right : left;
    eqLength = count;
}

bool COrvantaDoc::ReadAudio(CAudioSource& target, const std::string& value, const char* failureText,
                            std::string& failure)
{
    const std::string word = FirstWord(value);
    // The words capture, capture-left and capture-right select live input channels 3, 1 and 2; any
    // other word is loaded as a file at the scene rate.
    const int channel = word == "capture" ? 3 : word == "capture-left" ? 1 : word == "capture-right" ? 2 : 0;
    if (channel != 0) {
        COrvantaApp* app = OrvantaApp();
        // Without an application object the input is set with no device manager.
        target.SetCaptureInput(app != nullptr ? &app->devices : nullptr, channel, sampleRate);
        return true;
    }
    if (!target.LoadFile(word.c_str(), sampleRate)) {
        // For example, "could not load source signal from a.wav" followed by a newline.
        failure = failureText + word + "\n";
        return false;
    }
    return true;
}

void COrvantaDoc::ReadLevel(CAudioSource& target, const std::string& value, bool mainSource)
{
    const Pieces p = ListPieces(value);
    const std::string first = p.empty() ? std::string() : p.front();
    // A first piece starting with fix (such as "fixed") sets unity gain and leaves sourceLevel
    // unchanged.
    if (first.compare(0, 3, "fix") == 0) {
        target.gain = 1.0f;
    } else {
        const double level = TextNumber(first);
        if (mainSource)
            sourceLevel = static_cast<float>(level);
        // The gain is set relative to the reference level: 74 with a reference of 80 gives
        // SetLevel(-6). A config level line has to come first to count here.
        target.SetLevel(static_cast<float>(level - referenceLevel));
    }
    // A second piece "auto" turns automatic level on; nothing here turns it off again.
    if (p.size() > 1 && p[1] == "auto")
        target.autoLevel = true;
}
