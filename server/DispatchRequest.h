#pragma once

class CHttpRequest;
class CorvantaserverDoc;

// The server's request handler: chooses the command by the request's path, runs it against the
// document and fills in the reply.
int DispatchRequest(CHttpRequest* request, CorvantaserverDoc* document);

// Requests now waiting for the main window's view before they can be carried out ("/play" at
// start-up).
int RequestsWaitingForView();
