#pragma once

class CHttpRequest;
class CorvantaserverDoc;

// The server's request handler: chooses the command by the request's path, runs it against the
// document and fills in the reply.
int DispatchRequest(CHttpRequest* request, CorvantaserverDoc* document);
