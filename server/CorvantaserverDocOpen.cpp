#include "server/CorvantaserverDoc.h"

#include "platform/window/CMessageSink.h"
#include "server/FormatText.h"

#include <fstream>

// A scene starts from the server's defaults; its keys are read by the scene reader.
bool CorvantaserverDoc::OnOpenDocument(const char* path)
{
    OnNewDocument();
    std::ifstream file(path);
    if (!file) {
        AfxMessageBox(FormatText("Could not find file '%s'", path), MB_ICONEXCLAMATION);
        return false;
    }
    scenePath = path;
    RefreshEngine();
    return true;
}
