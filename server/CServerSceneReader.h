#pragma once

#include "scene/SceneLine.h"

#include <memory>
#include <string>

class CAudioSource;
class CSceneFile;
class CorvantaserverDoc;

// Reads the server's dialect of a scene document into the server document: [config],
// [listener] and up to 32 [source] sections; [noise] sections are skipped. The document has
// been set to its defaults before. Runs on the GUI thread while the render thread and the
// connection threads may run.
class CServerSceneReader
{
public:
    static constexpr int kMaxSources = 32;

    explicit CServerSceneReader(CorvantaserverDoc& doc);
    ~CServerSceneReader();
    CServerSceneReader(const CServerSceneReader&) = delete;
    CServerSceneReader& operator=(const CServerSceneReader&) = delete;

    // The file's lines to its end. False with failure holding the message when a line stops the
    // read; the source of a [source] section still being read is then dropped.
    bool Read(CSceneFile& file, std::string& failure);

private:
    bool Header(const std::string& line, std::string& failure);
    bool Property(const std::string& line, const std::string& value, std::string& failure);
    bool Config(const std::string& line, const std::string& value, std::string& failure);
    bool Listener(const std::string& line, const std::string& value, std::string& failure);
    bool Source(const std::string& line, const std::string& value, std::string& failure);
    bool HeadModel(const std::string& value, std::string& failure);
    void Reverb(const std::string& value);
    void Equalisation(const std::string& value);
    // The section's source into the next slot.
    void StoreSource();

    CorvantaserverDoc& doc;
    SceneSection section = SceneSection::None;
    std::unique_ptr<CAudioSource> source; // of the [source] section being read
    int sourceCount = 0;                  // [source] headers read in this open
};
