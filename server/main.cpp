/*
 * Defines the application object and starts the program through AfxWinMain with RunWxApplication.
 */
#include "platform/window/AfxWinMain.h"
#include "platform/wx/RunWxApplication.h"
#include "server/CorvantaserverApp.h"

CorvantaserverApp theApp;

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv, RunWxApplication);
}
