// member_splitting.cpp - not written yet.
