// The telnet protocol on a caller's connection that a bulletin-board system hands over as a
// descriptor (RFC 854 and 855; the window size, NAWS, RFC 1073).
//
// Input: IAC (0xFF) starts a command. IAC WILL, WONT, DO or DONT and an option byte is three
// bytes; IAC SB option ... IAC SE is a sub-negotiation, inside which IAC IAC is a data byte
// 0xFF; IAC and any other byte (NOP, GA, AYT, ...) is two. IAC IAC outside is the data byte
// 0xFF. A client sends Enter as CR LF or CR NUL. A client that agreed to NAWS (option 31)
// reports its window as IAC SB 31, the width and the height as 16-bit numbers, most
// significant byte first, and IAC SE, again whenever the window changes.
// Output: every data byte 0xFF goes as IAC IAC, a line feed as CR LF, a lone CR as CR NUL.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned char kTelnetIac = 0xFF;
inline constexpr unsigned char kTelnetOptionNaws = 31;
// Asks the client to report its window size.
inline constexpr unsigned char kTelnetDoNaws[] = {0xFF, 0xFD, kTelnetOptionNaws};

enum class TelnetState : uint8_t {
  kData,       // plain bytes
  kCommand,    // after IAC
  kOption,     // after IAC WILL, WONT, DO or DONT: the option byte
  kSubOption,  // after IAC SB: the option byte
  kSub,        // inside a sub-negotiation
  kSubIac,     // after IAC inside a sub-negotiation
};

struct Telnet {
  TelnetState state;
  unsigned char verb;     // WILL, WONT, DO or DONT, while the option byte is awaited
  bool after_cr;          // the last data byte was CR: a LF or NUL next is part of the Enter
  unsigned char sub_option;
  uint8_t sub_length;     // bytes of the sub-negotiation so far, up to 255
  unsigned char sub[4];   // its first bytes
  uint16_t columns;       // the last window size reported; 0 until one is, or when the
  uint16_t rows;          // client reports that side as unknown
  bool size_reported;     // a report came since the flag was last cleared
  bool naws_refused;      // the client said WONT NAWS
};

// Starts a connection's input: plain data, no window size known.
void telnet_init(Telnet* telnet);

// Takes one byte of the input. Returns the key the byte completes (0 to 255), or -1 when it
// belongs to a command or is the second byte of an Enter.
int telnet_input(Telnet* telnet, unsigned char byte);

// The form in which output byte `c` goes on the connection, or null when it goes as it is;
// *length is set to the form's length.
const char* telnet_output_form(unsigned char c, size_t* length);
