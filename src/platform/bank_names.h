#pragma once
// The six sound banks by name: the one list that every other list of the
// banks is made from (the window's bank table, the library's folders, the
// stems, the render's summary). A seventh bank is one row here and one in
// banks/bank_table.h.
namespace sonoquill {

enum Bank { Atmo = 0, Rhytm, Voice, Counter, Numbers, Music, BankCount };

struct BankName {
    const char* name;   // the bank's short name: "Atmo" (stems, summaries, outside control)
    const char* folder; // its folder in a library: "BankAtmo"
    const char* header; // the first row of its popup and its title at rest: "Atmo"
};

inline const BankName& bankName(int bank) {
    static constexpr BankName names[BankCount] = {
        {"Atmo", "BankAtmo", "Atmo"},
        {"Rhytm", "BankRhytm", "Rhytmus"},
        {"Voice", "BankVoice", "VoiceSamples"},
        {"Counter", "BankCounter", "Counter international"},
        {"Numbers", "BankNumbers", "0 - 9 english"},
        {"Music", "BankMusic", "Music"},
    };
    return names[bank];
}

} // namespace sonoquill
