#pragma once

#include "server/http/CMapStringToString.h"

#include <string>

class CIPSocket;
class CUploadCharge;

// One request and, once the handler has run, its reply. The connection thread owns it, its data
// and its socket; the destructor frees the texts and the map only.
class CHttpRequest
{
public:
    CIPSocket* socket = nullptr;
    std::string clientAddress;
    std::string method;
    std::string path;
    CMapStringToString parameters{10};
    unsigned char* data = nullptr; // from malloc
    int dataLength = 0;
    std::string accept;
    std::string acceptLanguage;
    std::string acceptEncoding;
    std::string userAgent;
    std::string contentType;
    std::string status = "200 OK";
    std::string realm;
    unsigned char binary = 0;
    std::string page;
    unsigned char hasCredentials = 0;
    std::string user;
    std::string password;
    // The share of the download images' memory that a reply's image is charged to before it is
    // made; the connection gives it back once the reply has been sent. Null: nothing is counted.
    CUploadCharge* imageCharge = nullptr;
};
