#include "server/CorvantaserverView.h"

#include "server/CorvantaserverDoc.h"

// The floor plan: the room's background until the drawing of the room, listener and sources.
void CorvantaserverView::OnDraw(CDC* dc)
{
    if (GetDocument() == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(client, RGB(128, 0, 0));
}
