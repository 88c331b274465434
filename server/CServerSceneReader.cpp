/*
 * Reads a server scene file line by line into the document: headers select a section, property
 * lines go to that section's handler, and each [source] builds a CAudioSource that is stored in
 * the next slot when the following header or the end of the file comes. Parameters are written
 * under parameterLock; sources, the head-model store, file names and responses are replaced under
 * sourceLock, with playing sources paused first. A refused line stops the read with its message in
 * failure, while a response file that cannot be read only shows a message box.
 */
#include "server/CServerSceneReader.h"

#include "audio/CAudioSource.h"
#include "audio/ResponseRate.h"
#include "audio/WavFile.h"
#include "engine/SwapHRIRStore.h"
#include "platform/window/CMessageSink.h"
#include "scene/CSceneFile.h"
#include "scene/SceneBounds.h"
#include "scene/SceneValue.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "server/FormatText.h"

#include <cmath>
#include <cstring>

namespace {
constexpr double kPi = 3.141592653589793;
// Every bit set: the mask that pauses all slots.
constexpr DWORD kAllSources = 0xFFFFFFFFu;

using Pieces = std::vector<std::string>;

std::string Quoted(const char* text, const std::string& item)
{
    // For example "Invalid config value" and "room=x" give "Invalid config value 'room=x'".
    return FormatText("%s '%s'", text, item.c_str());
}

CPosition PositionOf(const Pieces& pieces)
{
    // Missing coordinates are 0: "1 2" gives (1, 2, 0).
    return CPosition(static_cast<float>(ListNumber(pieces, 0, 0.0)), static_cast<float>(ListNumber(pieces, 1, 0.0)),
                     static_cast<float>(ListNumber(pieces, 2, 0.0)));
}

bool IsWavName(const std::string& word)
{
    // The case is ignored: "HALL.WAV" counts, "hall.wave" does not.
    return word.find('.') != std::string::npos && EqualsNoCase(WordExtension(word), ".wav");
}

// A response file's channels at the mixer rate; the sample count, or -1 when the file cannot be
// read or converted (nothing is then allocated).
int ReadResponse(const std::string& path, int mixerRate, float** left, float** right)
{
    int frames = 0;
    int channels = 1;
    int fileRate = 0;
    *left = nullptr;
    *right = nullptr;
    // The frame count, channel count and the file's own rate come back through the pointers;
    // callers treat a null right channel as mono.
    if (ReadWavFile(left, right, path.c_str(), &frames, &channels, &fileRate) == 0)
        return -1;
    // Same rate: the samples are used as read.
    if (fileRate == mixerRate)
        return frames;
    const int capacity = ConvertedCapacity(frames, fileRate, mixerRate);
    // A negative capacity refuses the conversion; the buffers read are freed so the caller gets -1
    // and nothing to free.
    if (capacity < 0) {
        delete[] *left;
        delete[] *right;
        *left = nullptr;
        *right = nullptr;
        return -1;
    }
    // Both channels are converted within the buffers already read, with the same capacity; the
    // left channel's count is returned.
    const int count = ConvertResponse(*left, frames, fileRate, mixerRate, capacity);
    if (*right != nullptr)
        ConvertResponse(*right, frames, fileRate, mixerRate, capacity);
    return count;
}

// No filter of the view may keep pointing at what the read is about to replace.
void PauseEverySource()
{
    // Nothing is paused when there is no view or nothing plays.
    if (CorvantaserverView* view = GetActiveServerView(); view != nullptr && view->playingMask != 0)
        view->PauseSources(kAllSources);
}
} // namespace

CServerSceneReader::CServerSceneReader(CorvantaserverDoc& document) : doc(document) {}

CServerSceneReader::~CServerSceneReader() = default;

bool CServerSceneReader::Read(CSceneFile& file, std::string& failure)
{
    std::string line;
    std::string value;
    while (file.ReadLine(line)) {
        if (IsSkippedLine(line))
            continue;
        if (IsHeaderLine(line)) {
            if (!Header(line, failure))
                return false;
            continue;
        }
        // Lines before any known header, under an unknown header or under [noise], and lines
        // without a usable '=', are passed over without a message.
        if (section == SceneSection::None || section == SceneSection::Noise || !PropertyValue(line, value))
            continue;
        if (!Property(line, value, failure))
            return false;
    }
    // A read error of the file itself fails the read, and the source being built is then not
    // stored.
    if (file.Failed()) {
        failure = file.Failure();
        return false;
    }
    // The last [source] has no header after it, so it is stored here.
    StoreSource();
    return true;
}

bool CServerSceneReader::Header(const std::string& line, std::string& failure)
{
    // Each header ends the section before it, so a pending source is stored before the new section
    // begins.
    StoreSource();
    section = HeaderSection(line);
    if (section != SceneSection::Source)
        return true;
    // Once kMaxSources sources were begun, another [source] header fails the read.
    if (sourceCount == kMaxSources) {
        failure = "Maximum 32 sources reached";
        return false;
    }
    ++sourceCount;
    source = std::make_unique<CAudioSource>();
    return true;
}

void CServerSceneReader::StoreSource()
{
    if (source == nullptr)
        return;
    // The slot follows the order of the headers: the first [source] goes to slot 0.
    const int slot = sourceCount - 1;
    // The slots were emptied when the read began; a "/source" answered while a message box of
    // this read was up may have filled this one since.
    bool occupied;
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        occupied = doc.sources[slot] != nullptr;
    }
    // Sources are paused outside sourceLock, and the slot is tested again under the lock because
    // it may have changed in between.
    if (occupied)
        PauseEverySource();
    std::lock_guard<std::mutex> hold(doc.sourceLock);
    if (doc.sources[slot] != nullptr) {
        // The old source is cleared and deleted before the new one takes the slot; the document
        // owns the pointer from here on.
        doc.sources[slot]->Clear();
        delete doc.sources[slot];
    }
    doc.sources[slot] = source.release();
}

bool CServerSceneReader::Property(const std::string& line, const std::string& value, std::string& failure)
{
    switch (section) {
    case SceneSection::Config:
        return Config(line, value, failure);
    case SceneSection::Listener:
        return Listener(line, value, failure);
    case SceneSection::Source:
        return Source(line, value, failure);
    case SceneSection::Noise:
    case SceneSection::None:
        break;
    }
    return true;
}

bool CServerSceneReader::Config(const std::string& line, const std::string& value, std::string& failure)
{
    const Pieces p = ListPieces(value);
    // Set ahead so each refused value can simply return false; a line that is accepted leaves it
    // unused.
    failure = Quoted("Invalid config value", line);
    if (LineHasKey(line, "room")) {
        // A missing size is 0: a room without depth or height, which has no reflections.
        const double size[3] = {ListNumber(p, 0, 0.0), ListNumber(p, 1, 0.0), ListNumber(p, 2, 0.0)};
        // Each size must lie in [0, kMaxSceneCoordinate]; a negative or NaN size fails.
        for (double s : size) {
            if (!InBounds(s, 0.0, kMaxSceneCoordinate))
                return false;
        }
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        doc.room_width = static_cast<float>(size[0]);
        doc.room_depth = static_cast<float>(size[1]);
        doc.room_height = static_cast<float>(size[2]);
    } else if (LineHasKey(line, "reflect")) {
        // Up to three coefficients, each within [-kMaxReflection, kMaxReflection]; missing ones
        // become 0.
        if (!ListWithin(p, 3, kMaxReflection))
            return false;
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        doc.reflect_wall = static_cast<float>(ListNumber(p, 0, 0.0));
        doc.reflect_floor = static_cast<float>(ListNumber(p, 1, 0.0));
        doc.reflect_ceiling = static_cast<float>(ListNumber(p, 2, 0.0));
    } else if (LineHasKey(line, "gains")) {
        if (!ListWithinFloats(p, CorvantaserverDoc::kBands))
            return false;
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        // The list replaces every band: "1 2" leaves bandCount at 2, and numbers past kBands are
        // dropped.
        doc.bandCount = 0;
        for (std::size_t i = 0; i < p.size() && doc.bandCount < CorvantaserverDoc::kBands; ++i)
            doc.bandGain[doc.bandCount++] = static_cast<float>(TextNumber(p[i]));
    } else if (LineHasKey(line, "srate")) {
        const int rate = ListInteger(p, 0, 0);
        if (!IsSceneRate(rate))
            return false;
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        doc.mixer_rate = rate;
    } else if (LineHasKey(line, "level")) {
        if (!ListWithin(p, 1, kMaxSceneLevel))
            return false;
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        doc.mixer_level = static_cast<float>(ListNumber(p, 0, 0.0));
    } else if (LineHasKey(line, "reverb")) {
        const std::string word = FirstPiece(value);
        // Either a .wav response file, which is loaded in Reverb, or a reverberation time within
        // bounds.
        if (!IsWavName(word) && !IsReverbTime(TextNumber(word)))
            return false;
        Reverb(value);
    } else {
        failure = Quoted("Unknown config property", line);
        return false;
    }
    return true;
}

bool CServerSceneReader::Listener(const std::string& line, const std::string& value, std::string& failure)
{
    const Pieces p = ListPieces(value);
    failure = Quoted("Invalid listener value", line);
    if (LineHasKey(line, "position")) {
        if (!AreSceneCoordinates(p))
            return false;
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        doc.listener = PositionOf(p);
    } else if (LineHasKey(line, "facing")) {
        if (!IsSceneFacing(p))
            return false;
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        // Three or more numbers are a point to face; one or two are azimuth and elevation in
        // degrees, turned into radians, so 90 becomes about 1.5708.
        if (p.size() >= 3) {
            doc.listener.PointAt(static_cast<float>(ListNumber(p, 0, 0.0)), static_cast<float>(ListNumber(p, 1, 0.0)),
                                 static_cast<float>(ListNumber(p, 2, 0.0)));
        } else {
            doc.listener.SetDirection(static_cast<float>(ListNumber(p, 0, 0.0) * kPi / 180.0),
                                      static_cast<float>(ListNumber(p, 1, 0.0) * kPi / 180.0));
        }
    } else if (LineHasKey(line, "hrir")) {
        return HeadModel(value, failure);
    } else if (LineHasKey(line, "npca")) {
        const int n = ListInteger(p, 0, 0);
        // The filter bank holds no negative number of channels.
        if (n < 0)
            return false;
        const int k = doc.hrirStore.termCount;
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        doc.hrir_max_pca = n;
        // n caps the PCA terms: with k = 20, n = 8 gives 8, while 0 or 25 gives all 20;
        // hrir_max_pca keeps n for a head model loaded later.
        doc.hrir_pca = n != 0 && n < k ? n : k;
    } else if (LineHasKey(line, "equalisation")) {
        Equalisation(value);
    } else {
        failure = Quoted("Unknown listener property", line);
        return false;
    }
    return true;
}

bool CServerSceneReader::Source(const std::string& line, const std::string& value, std::string& failure)
{
    const Pieces p = ListPieces(value);
    failure = Quoted("Invalid source value", line);
    if (LineHasKey(line, "position")) {
        // "none" marks a source without a position, and no numbers are read.
        if (!p.empty() && p.front() == "none") {
            source->noPosition = 1;
            return true;
        }
        if (!AreSceneCoordinates(p))
            return false;
        source->SetPosition(PositionOf(p));
    } else if (LineHasKey(line, "audio")) {
        const std::string word = FirstWord(value);
        // Loaded at the mixer rate in force when this line is read, so an srate line after it does
        // not affect this file.
        if (!source->LoadFile(word.c_str(), doc.mixer_rate)) {
            failure = "could not load noise signal from " + word + "\n";
            return false;
        }
    } else if (LineHasKey(line, "level")) {
        if (!IsSceneLevelValue(p, doc.mixer_level))
            return false;
        const std::string first = p.empty() ? std::string() : p.front();
        // A word beginning "fix" sets unity gain; otherwise the level is taken relative to
        // mixer_level, so 70 with a mixer level of 80 gives SetLevel(-10).
        if (first.compare(0, 3, "fix") == 0)
            source->gain = 1.0f;
        else
            source->SetLevel(static_cast<float>(TextNumber(first) - doc.mixer_level));
    } else if (LineHasKey(line, "loop")) {
        const std::string word = FirstPiece(value);
        // "on" or any non-zero integer turns looping on: "1" and "2" do, "off" and "0" do not.
        source->loop = word == "on" || TextInteger(word) != 0 ? 1 : 0;
    } else if (!LineHasKey(line, "circuit")) {
        failure = Quoted("Unknown noise property", line);
        return false;
    }
    return true;
}

bool CServerSceneReader::HeadModel(const std::string& value, std::string& failure)
{
    const std::string word = FirstWord(value);
    const std::string extension = WordExtension(word);
    int pcaTerms = 0;
    // A word with no dot is its own extension, so only the bare words "spherical", "sphere" or
    // "null", in any case, pick a built-in model; any other word is loaded as a file.
    if (EqualsNoCase(extension, "spherical") || EqualsNoCase(extension, "sphere")) {
        doc.spherical = 1;
        doc.nullhead = 0;
        doc.activeHeadModel = &doc.sphericalHead;
    } else if (EqualsNoCase(extension, "null")) {
        doc.spherical = 0;
        doc.nullhead = 1;
        doc.activeHeadModel = &doc.nullHead;
    } else {
        // Loaded aside: a set that fails to load never replaces the one in use.
        CHRIRStore loaded;
        // .hrpca loads a PCA set; any other name loads as an HRIR file, both at the current mixer
        // rate.
        const bool pca = EqualsNoCase(extension, ".hrpca");
        const bool ok = pca ? loaded.LoadPCAFile(word.c_str(), static_cast<float>(doc.mixer_rate))
                            : loaded.LoadHRIRFile(word.c_str(), static_cast<float>(doc.mixer_rate));
        if (!ok) {
            failure = Quoted("Could not open/load", word);
            return false;
        }
        // Paused before the swap so that no filter keeps pointing at the old set.
        PauseEverySource();
        {
            std::lock_guard<std::mutex> hold(doc.sourceLock);
            SwapHRIRStore(doc.hrirStore, loaded);
        }
        doc.spherical = 0;
        doc.nullhead = 0;
        const int k = doc.hrirStore.termCount;
        const int wanted = doc.hrir_max_pca;
        // Only a PCA set uses terms: a wanted count of 0 or at least k takes all k, so k = 16 with
        // wanted 8 gives 8; an HRIR file gives 0.
        pcaTerms = !pca ? 0 : wanted == 0 || wanted >= k ? k : wanted;
        doc.activeHeadModel = &doc.hrirStore;
    }
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        doc.hrir_filename = word;
    }
    std::lock_guard<std::mutex> hold(doc.parameterLock);
    // The built-in models also set the terms to 0.
    doc.hrir_pca = pcaTerms;
    return true;
}

void CServerSceneReader::Reverb(const std::string& value)
{
    const std::string word = FirstPiece(value);
    // Kept even when the file then fails to load.
    doc.reverbPath = word;
    if (!IsWavName(word)) {
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        // A word that is not a .wav name is a time in seconds; the response buffers in use stay as
        // they are.
        doc.reverb_time = static_cast<float>(TextNumber(word));
        return;
    }
    float* left = nullptr;
    float* right = nullptr;
    const int count = ReadResponse(word, doc.mixer_rate, &left, &right);
    if (count < 0) {
        // A failed file leaves the current response in use, and the read goes on.
        AfxMessageBox(Quoted("Could not open/load", word), MB_ICONEXCLAMATION);
        return;
    }
    if (right == nullptr) {
        // A mono response gets its own copy of the left channel; at least one element is allocated
        // so that a zero-length response still has a buffer.
        right = new float[static_cast<std::size_t>(count > 0 ? count : 1)];
        std::memcpy(right, left, sizeof(float) * static_cast<std::size_t>(count));
    }
    std::lock_guard<std::mutex> hold(doc.sourceLock);
    delete[] doc.reverbLeft;
    delete[] doc.reverbRight;
    doc.reverbLeft = left;
    doc.reverbRight = right;
    doc.reverberation_ir = count;
    // reverbVersion rises with each response that is replaced.
    ++doc.reverbVersion;
}

void CServerSceneReader::Equalisation(const std::string& value)
{
    const std::string word = FirstWord(value);
    doc.eqPath = word;
    float* left = nullptr;
    float* right = nullptr;
    const int count = ReadResponse(word, doc.mixer_rate, &left, &right);
    if (count < 0) {
        AfxMessageBox(Quoted("Could not open/load", word), MB_ICONEXCLAMATION);
        return;
    }
    std::lock_guard<std::mutex> hold(doc.sourceLock);
    // A mono equalisation shares one buffer for both sides, so that buffer is freed once, through
    // eqLeft.
    if (doc.eqRight != doc.eqLeft)
        delete[] doc.eqRight;
    delete[] doc.eqLeft;
    doc.eqLeft = left;
    // Mono: right points at left, which the test above relies on at the next replacement.
    doc.eqRight = right != nullptr ? right : left;
    doc.equalisation_ir = count;
}
