/*
 * Builds the About box from the IDD_ABOUTBOX template and adds no behaviour of its own.
 */
#include "server/CAboutDlg.h"

#include "server/ServerIds.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
