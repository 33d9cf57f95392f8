// VantikDemo.cpp - start-up of the program and the about box.
#include "VantikDemo.h"

#include "ChildFrm.h"
#include "MainFrm.h"
#include "VantikDemoDoc.h"
#include "VantikDemoView.h"
#include "res/resource.h"
#include "res/resources.h"

CVantikDemoApp::CVantikDemoApp() {
    // The resource table is installed before InitInstance, which loads the frame, menus and the
    // about box by ID.
    AfxSetResources(&VantikDemoResources());
    OnCommand(ID_APP_ABOUT, &CVantikDemoApp::OnAppAbout);
    OnCommand(ID_FILE_NEW, &CVantikDemoApp::OnFileNew);
    OnCommand(ID_FILE_OPEN, &CVantikDemoApp::OnFileOpen);
    OnCommand(ID_FILE_PRINT_SETUP, &CVantikDemoApp::OnFilePrintSetup);
}

BOOL CVantikDemoApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControls();
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    LoadStdProfileSettings(4);

    // One template pairs the document, child frame and view; the document code opens its new
    // windows through this pointer.
    m_pDocTemplate =
        new CMultiDocTemplate(IDR_VANTIKTYPE, RUNTIME_CLASS(CVantikDemoDoc),
                              RUNTIME_CLASS(CChildFrame), RUNTIME_CLASS(CVantikDemoView));
    AddDocTemplate(m_pDocTemplate);

    auto* pMainFrame = new CMainFrame;
    // When the main frame cannot load, start-up ends before m_pMainWnd is set.
    if (!pMainFrame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr,
                               nullptr))
        return FALSE;
    m_pMainWnd = pMainFrame;

    CCommandLineInfo cmdInfo;
    // With an empty command line no shell command runs, so no empty document opens at start;
    // arguments still set the command when present.
    if (m_lpCmdLine.isEmpty()) cmdInfo.m_nShellCommand = CCommandLineInfo::FileNothing;
    ParseCommandLine(cmdInfo);
    // A file named on the command line that fails to open ends start-up.
    if (!ProcessShellCommand(cmdInfo)) return FALSE;

    pMainFrame->ShowWindow(m_nCmdShow);
    pMainFrame->UpdateWindow();
    return TRUE;
}

void CVantikDemoApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
}
