#pragma once
// Window messages registered by name: the same name gives the same number anywhere in
// the process, from 0xC000 upwards, in order of first registration.
#include <cstdint>

std::uint32_t RegisterWindowMessage(const wchar_t* name);
