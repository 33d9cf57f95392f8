// main.cpp - VantikDemo: the one application object and the program's entry.
#include "VantikDemo.h"

CVantikDemoApp theApp;

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
