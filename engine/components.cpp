// components.cpp - not written yet.
