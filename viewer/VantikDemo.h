// VantikDemo.h - the application object of VantikDemo and its about box.
#pragma once

#include "framework/framework.h"

class CVantikDemoApp : public CWinApp {
  public:
    CVantikDemoApp();
    BOOL InitInstance() override;

    CMultiDocTemplate* m_pDocTemplate = nullptr;  // the one template; the application owns it

  protected:
    void OnAppAbout();
};

class CAboutDlg : public CDialog {
  public:
    CAboutDlg();
    void DoDataExchange(CDataExchange* pDX) override;
};
