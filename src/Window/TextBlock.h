#pragma once
// Texts that travel with a posted window message: one zero-initialised block of
// wide characters holding one, two or three texts one after the other. Each
// text ends with its zero; in blocks of several texts one more zero follows, so
// text n+1 starts two characters after the end of text n. The poster owns the
// block until the post succeeds, the receiving handler afterwards; whoever owns
// it last frees it with FreeTextBlock.
#include <cstddef>
#include <cstdint>

// A block of the given number of characters, all zero.
wchar_t* AllocTextBlock(std::size_t characters);
void FreeTextBlock(wchar_t* block);
// The same, for a block carried in a message parameter.
void FreeTextBlockParam(std::uintptr_t param);

// text, 0: length + 1 characters. The text must not be null.
wchar_t* MakeSingleBlock(const wchar_t* text);
// first, 0, 0, second, 0: a null text counts as empty.
wchar_t* MakePairBlock(const wchar_t* first, const wchar_t* second);
// first, 0, 0, second, 0, 0, third, 0. No text may be null.
wchar_t* MakeTripleBlock(const wchar_t* first, const wchar_t* second, const wchar_t* third);

// The text after the given one in a block of several.
const wchar_t* NextBlockText(const wchar_t* text);

// The owner of a block received in a message: frees it when it goes, whatever
// the handler did with the texts.
class TextBlockHolder {
 public:
  explicit TextBlockHolder(std::uintptr_t param) : pvt_block(reinterpret_cast<wchar_t*>(param)) {}
  ~TextBlockHolder() { FreeTextBlock(pvt_block); }
  TextBlockHolder(const TextBlockHolder&) = delete;
  TextBlockHolder& operator=(const TextBlockHolder&) = delete;

  // Text 0, 1 or 2; the empty text when the message carried no block.
  const wchar_t* Text(int index) const;

 private:
  wchar_t* pvt_block;
};
