// interface.cpp - not written yet.
