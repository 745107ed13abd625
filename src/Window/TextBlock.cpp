/*
 * Builds, walks and frees the text blocks. The builders copy only the characters and rely on the
 * zeroed allocation for the terminators.
 */
#include "Window/TextBlock.h"

#include <cwchar>
#include <new>

// The empty parentheses zero the block; nothrow turns a failed allocation into null, which the
// builders pass on to their caller.
wchar_t* AllocTextBlock(std::size_t characters) { return new (std::nothrow) wchar_t[characters](); }

void FreeTextBlock(wchar_t* block) { delete[] block; }

void FreeTextBlockParam(std::uintptr_t param) { FreeTextBlock(reinterpret_cast<wchar_t*>(param)); }

wchar_t* MakeSingleBlock(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  const std::size_t a = std::wcslen(text);
  wchar_t* block = AllocTextBlock(a + 1);
  if (block) std::wmemcpy(block, text, a);
  return block;
}

wchar_t* MakePairBlock(const wchar_t* first, const wchar_t* second) {
  if (first == nullptr) first = L"";
  if (second == nullptr) second = L"";
  const std::size_t a = std::wcslen(first);
  const std::size_t b = std::wcslen(second);
  // For "ab" and "c" this is 2 + 1 + 3 = 6 characters: a, b, 0, 0, c, 0, with the second text at
  // offset 4.
  wchar_t* block = AllocTextBlock(a + b + 3);
  if (block) {
    std::wmemcpy(block, first, a);
    std::wmemcpy(block + a + 2, second, b);
  }
  return block;
}

wchar_t* MakeTripleBlock(const wchar_t* first, const wchar_t* second, const wchar_t* third) {
  if (first == nullptr || second == nullptr || third == nullptr) return nullptr;
  const std::size_t a = std::wcslen(first);
  const std::size_t b = std::wcslen(second);
  const std::size_t c = std::wcslen(third);
  // Two zeros after each of the first two texts and one after the third make the 5.
  wchar_t* block = AllocTextBlock(a + b + c + 5);
  if (block) {
    std::wmemcpy(block, first, a);
    std::wmemcpy(block + a + 2, second, b);
    std::wmemcpy(block + a + b + 4, third, c);
  }
  return block;
}

// Must not be called on the last text, as nothing marks the end of the block.
const wchar_t* NextBlockText(const wchar_t* text) { return text + std::wcslen(text) + 2; }

const wchar_t* TextBlockHolder::Text(int index) const {
  if (pvt_block == nullptr) return L"";
  const wchar_t* text = pvt_block;
  // The index is not checked against the block, so it must be below the number of texts packed
  // into it.
  for (int i = 0; i < index; ++i) text = NextBlockText(text);
  return text;
}
