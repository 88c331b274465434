#include "desktop/COrvantaApp.h"

#include "platform/window/AfxWinMain.h"
#include "platform/wx/RunWxApplication.h"

// The one application object, made before main runs.
COrvantaApp theApp;

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv, RunWxApplication);
}
