// tindleblocks-worlds OUTDIR: writes the TindleBlocks worlds below OUTDIR as VRML 2.0 text that
// people can read and change. Every world carries the nodes the program looks up after each
// world switch: the volume script, the three star sensors, the vowel script and the ten launch
// scripts, whether the world uses them or not.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

struct Color {
    double r, g, b;
};

constexpr Color kRed { 0.93, 0.18, 0.18 };
constexpr Color kOrange { 1.0, 0.55, 0.1 };
constexpr Color kYellow { 1.0, 0.84, 0.1 };
constexpr Color kGreen { 0.25, 0.75, 0.3 };
constexpr Color kBlue { 0.2, 0.45, 0.95 };
constexpr Color kPurple { 0.6, 0.3, 0.85 };
constexpr Color kPink { 1.0, 0.45, 0.7 };
constexpr Color kTeal { 0.1, 0.7, 0.7 };
constexpr Color kWhite { 1, 1, 1 };
constexpr Color kInk { 0.08, 0.12, 0.45 };
constexpr std::array kPalette { kRed, kOrange, kYellow, kGreen, kBlue, kPurple, kPink, kTeal };

// Turns a coordinate or size into short text with at most three decimals. The fixed format leaves
// a decimal point in scene-sized values, so stripping zeros stops there: 10 becomes "10.000", then
// "10." and finally "10", while 2.25 becomes "2.25".
std::string Num(double v)
{
    // Tiny values, such as the cosine of a right angle, are set to plain zero first, because a
    // tiny negative one would otherwise be printed as -0.000 and end up as "-0".
    if (std::fabs(v) < 0.0005)
        v = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string Vec(double x, double y, double z)
{
    return Num(x) + " " + Num(y) + " " + Num(z);
}

std::string Col(Color c)
{
    return Vec(c.r, c.g, c.b);
}

// Letters on light colours are drawn in dark ink, on the others in white.
Color LabelColor(Color block)
{
    // Weighted brightness, with green counting most and blue least. Yellow gives 0.3 + 0.496 +
    // 0.011 = 0.807 and gets ink; red gives 0.279 + 0.106 + 0.020 = 0.405 and gets white.
    return 0.3 * block.r + 0.59 * block.g + 0.11 * block.b > 0.5 ? kInk : kWhite;
}

// The emissive colour is the diffuse colour scaled by glow, so a shape keeps some of its own hue
// where the lights do not reach it. A glow between 0 and 1 keeps the three components in the 0 to
// 1 range that VRML demands.
std::string Material(Color c, double glow = 0.15)
{
    return "Appearance { material Material { diffuseColor " + Col(c) + " emissiveColor "
        + Col({ c.r * glow, c.g * glow, c.b * glow })
        + " specularColor 0.3 0.3 0.3 shininess 0.3 } }";
}

// Returns a centred line of bold text as one child node. The text goes into a quoted VRML string
// without escaping, so it must not contain a double quote or a backslash. z has to lie in front of
// the shape that carries the label, or the shape hides the letters.
std::string Label(const std::string& text, double size, Color c, double z, double y = 0)
{
    return "Transform { translation " + Vec(0, y, z)
        + " children Shape {\n"
          "        appearance "
        + Material(c, 0.5)
        + "\n"
          "        geometry Text { string \""
        + text
        + "\" fontStyle FontStyle { family \"SANS\" "
          "style \"BOLD\" size "
        + Num(size) + " justify [ \"MIDDLE\" \"MIDDLE\" ] } } } }";
}

// The speaking things of a world: what they look like, where they stand, what they say and how
// they answer a touch.
enum class Reaction { Spin, Swing, Grow };

// One bobbing, touchable thing, turned into nodes and routes by World::AddItem. The text fields
// are pasted into the VRML as they are, so they must already be valid there.
struct Item {
    // Prefix of the DEF names AddItem makes, such as Letter_A_Touch and Letter_A_Clip. It must be
    // a valid VRML name and unique within its world, since routes find their nodes by it.
    std::string id;
    // One or more complete VRML nodes, centred on the item's own origin. They land inside a
    // children list, so several may follow one another.
    std::string shapes;
    double x = 0, y = 0, z = 0;
    // File name without a folder; World::Sound puts the world's sound folder in front.
    std::string sound;
    std::string description;
    // Height of the bob in world units, to each side of y.
    double bob = 0.15;
    // Head start of the bob as a fraction of one clock cycle: 0.25 starts the item at its highest
    // point. Values outside 0 to 1 also work, because the phase goes into a sine.
    double phase = 0;
    Reaction reaction = Reaction::Spin;
};

// The shapes of one world are written in the order they were added, followed by the contract
// nodes and the routes.
class World {
public:
    // The sound folder is relative to the folder of the finished world file and needs its trailing
    // slash, because Sound simply joins it to the file name.
    World(std::string title, std::string soundDir)
        : m_title(std::move(title))
        , m_soundDir(std::move(soundDir))
    {
    }

    std::string Sound(const std::string& file) const { return m_soundDir + file; }

    // Appends to the body, which Text puts at the very start of the file. The first call must
    // therefore carry Header, as the VRML signature has to be the first line.
    void Add(const std::string& text) { m_body += text + "\n"; }
    void Route(const std::string& from, const std::string& to)
    {
        // Routes are collected apart from the body, because VRML wants a node defined before a
        // ROUTE names it. Callers can thus route to Clock or VolControlScript, which Text writes
        // only after the body.
        m_routes += "ROUTE " + from + " TO " + to + "\n";
    }
    // A Sound node whose intensity follows the volume; music plays at half the voices' level.
    void AddVoice(const std::string& soundDef) { m_voices.push_back(soundDef); }
    void AddMusic(const std::string& soundDef) { m_music.push_back(soundDef); }

    void AddItem(const Item& item);
    // The three star buttons in a row, at height y and depth z.
    void AddStars(double y, double z = 0, double spread = 4.2);
    // The key must be one of the lower-case letters a, e, i, o, u, since it becomes part of an
    // event name such as aTouched. A second source for the same vowel replaces the first.
    void UseVowel(char vowel, const std::string& touchTimeSource)
    {
        m_vowelSources[vowel] = touchTimeSource;
    }
    // Numbers run from 1 to 10, the range for which Contract writes launch scripts. A second
    // source for the same number replaces the first.
    void UseLauncher(int number, const std::string& touchTimeSource)
    {
        m_launchSources[number] = touchTimeSource;
    }
    // Without this call, or with an empty name, Text writes neither the Music node nor its volume
    // route.
    void SetMusic(const std::string& midiFile) { m_musicFile = midiFile; }

    std::string Text() const;

private:
    std::string Contract() const;

    std::string m_title;
    std::string m_soundDir;
    std::string m_body;
    std::string m_routes;
    std::vector<std::string> m_voices;
    std::vector<std::string> m_music;
    std::map<char, std::string> m_vowelSources;
    std::map<int, std::string> m_launchSources;
    std::string m_musicFile;
};

// Returns the start of a world. The viewpoint must be a complete node ending in a newline, since
// the next node follows it directly. The headlight is off, so the two directional lights do the
// lighting, and navigation type NONE keeps the visitor from walking away from the fixed layout.
std::string Header(const std::string& title, const std::string& viewpoint)
{
    return "#VRML V2.0 utf8\n"
           "# TindleBlocks: "
        + title
        + ".\n"
          "WorldInfo { title \""
        + title
        + "\" info [ \"TindleBlocks content\" ] }\n"
          "NavigationInfo { type \"NONE\" headlight FALSE }\n"
        + viewpoint
        + "DirectionalLight { direction -0.3 -0.5 -1 intensity 0.75 ambientIntensity 0.3 }\n"
          "DirectionalLight { direction 0.6 0.1 -0.5 intensity 0.3 }\n";
}

std::string StandardView(const std::string& description)
{
    // The camera looks along negative z from 15 units away. With VRML's default field of view of
    // 0.785 radians it sees about 15 * tan(0.393) = 6.2 units to each side of the centre along the
    // shorter side of the window, at depth zero. The rows and star buttons are laid out for this
    // view.
    return "Viewpoint { position 0 0 15 description \"" + description + "\" }\n";
}

std::string Sky()
{
    // VRML wants one angle fewer than colours, because the first colour belongs to the pole. The
    // last angle of 1.57 is the horizon in both lists, so sky and ground meet there.
    return "Background {\n"
           "  skyColor [ 0.35 0.62 1, 0.62 0.84 1, 0.95 0.97 1 ]\n"
           "  skyAngle [ 1.2 1.57 ]\n"
           "  groundColor [ 0.55 0.85 0.45, 0.35 0.7 0.3 ]\n"
           "  groundAngle [ 1.57 ]\n"
           "}\n";
}

// Writes two nested transforms: the outer one, named by the id, takes the bob as its translation,
// and the inner _Turn takes the rotation or scale of the reaction, so both can run at once. The
// touch sensor sits inside _Turn beside the shapes, as a sensor covers the geometry of its parent
// group. The sound's minimum and maximum ranges are both 100, so at the standard viewing distance
// loudness depends on intensity and not on position.
void World::AddItem(const Item& item)
{
    const std::string& id = item.id;
    Add("DEF " + id + " Transform {\n  translation " + Vec(item.x, item.y, item.z)
        + "\n  children [\n"
          "    DEF "
        + id + "_Turn Transform { children [\n      " + item.shapes
        + "\n"
          "      DEF "
        + id
        + "_Touch TouchSensor { }\n"
          "    ] }\n"
          "    DEF "
        + id
        + "_Voice Sound {\n"
          "      source DEF "
        + id + "_Clip AudioClip { description \"" + item.description + "\" url \""
        + Sound(item.sound)
        + "\" }\n"
          "      spatialize FALSE minFront 100 maxFront 100 minBack 100 maxBack 100\n"
          "    }\n  ]\n}");
    // Registers the sound for the volume routes; a sound left out here would ignore the program's
    // volume.
    AddVoice(id + "_Voice");

    // A gentle bob on the world's clock, each thing a little out of step with the next.
    std::string bob
        = "DEF " + id + "_Bob PositionInterpolator { key [ 0 0.25 0.5 0.75 1 ] keyValue [";
    for (int k = 0; k <= 4; ++k) {
        // Keys 0 and 1 lie a full period apart and get the same height, so the loop has no jump.
        // With bob 0.15 and phase 0 the offsets are 0, 0.15, 0, -0.15, 0. With phase 0.125 the
        // keys miss the peaks and the item moves by only 0.106 to each side.
        const double dy = item.bob * std::sin(2 * kPi * (k * 0.25 + item.phase));
        // The interpolator replaces the whole translation, so x and z have to be repeated in every
        // key.
        bob += std::string(k ? ", " : " ") + Vec(item.x, item.y + dy, item.z);
    }
    Add(bob + " ] }");
    Route("Clock.fraction_changed", id + "_Bob.set_fraction");
    Route(id + "_Bob.value_changed", id + ".set_translation");

    // Runs once for 1.2 seconds after a touch and drives _Move. VRML ignores a new start time
    // while a sensor is active, so a second touch during the movement does not restart it.
    Add("DEF " + id + "_Play TimeSensor { cycleInterval 1.2 }");
    // Each case must define id_Move, because the last route below feeds it whatever the reaction.
    // Every movement starts and ends at the rest pose, so the thing does not stay turned or
    // enlarged.
    switch (item.reaction) {
    case Reaction::Spin:
        // The full turn is cut into three steps of 120 degrees. An orientation interpolator takes
        // the shortest way between two keys, so a single step from 0 to 6.283 would show no turn.
        Add("DEF " + id
            + "_Move OrientationInterpolator { key [ 0 0.33 0.67 1 ] "
              "keyValue [ 0 1 0 0, 0 1 0 2.094, 0 1 0 4.189, 0 1 0 6.283 ] }");
        Route(id + "_Move.value_changed", id + "_Turn.set_rotation");
        break;
    case Reaction::Swing:
        // Rocks about the viewing axis with shrinking swings of 0.5, 0.45, 0.3 and 0.15 radians,
        // like something coming to rest.
        Add("DEF " + id
            + "_Move OrientationInterpolator { key [ 0 0.2 0.45 0.7 0.85 1 ] "
              "keyValue [ 0 0 1 0, 0 0 1 0.5, 0 0 1 -0.45, 0 0 1 0.3, 0 0 1 -0.15, 0 0 1 0 ] }");
        Route(id + "_Move.value_changed", id + "_Turn.set_rotation");
        break;
    case Reaction::Grow:
        Add("DEF " + id
            + "_Move PositionInterpolator { key [ 0 0.3 0.6 1 ] "
              "keyValue [ 1 1 1, 1.45 1.45 1.45, 0.9 0.9 0.9, 1 1 1 ] }");
        Route(id + "_Move.value_changed", id + "_Turn.set_scale");
        break;
    }
    // One touch time starts both the voice and the movement, so they begin together.
    Route(id + "_Touch.touchTime", id + "_Clip.set_startTime");
    Route(id + "_Touch.touchTime", id + "_Play.set_startTime");
    Route(id + "_Play.fraction_changed", id + "_Move.set_fraction");
}

// A five-pointed star facing the viewer, extruded so it has a little depth.
std::string Star(double x, double y, double z, double radius)
{
    std::string section;
    // Eleven points for ten corners: i % 10 makes the last equal to the first, which closes the
    // cross-section. Even corners are the tips and odd ones the notches at 0.42 of the radius.
    for (int i = 0; i <= 10; ++i) {
        const double angle = kPi / 2 + (i % 10) * kPi / 5;
        const double r = (i % 2 ? 0.42 : 1.0) * radius;
        // The cross-section lies in the xz plane, and the quarter turn about x below maps its z to
        // minus y. The minus sign undoes that, so corner 0, at 90 degrees, ends up as the tip
        // pointing up. The same turn makes the spine's 0.25 the thickness towards the viewer.
        section += (i ? ", " : "") + Num(r * std::cos(angle)) + " " + Num(-r * std::sin(angle));
    }
    return "Transform { translation " + Vec(x, y, z)
        + " rotation 1 0 0 1.5708 children Shape {\n"
          "          appearance Appearance { material Material { diffuseColor 1 0.85 0.1 "
          "emissiveColor 0.45 0.38 0 specularColor 1 1 0.8 shininess 0.5 } }\n"
          "          geometry Extrusion { crossSection [ "
        + section
        + " ]\n"
          "            spine [ 0 0 0, 0 0.25 0 ] solid FALSE creaseAngle 0.5 } } }";
}

// Call this once per world, as it defines the fixed names StarTwinkle, OneStarTS, TwoStarsTS and
// ThreeStarsTS. With the default spread, pads 3.2 wide stand 4.2 apart, which leaves a gap of 1.
void World::AddStars(double y, double z, double spread)
{
    struct Button {
        const char* def;
        const char* description;
        int stars;
        double x;
    };
    // The names ending in TS are the sensors the program looks up, so they must stay exactly as
    // written.
    const Button buttons[] = {
        { "OneStarTS", "Level one: the alphabet", 1, -spread },
        { "TwoStarsTS", "Level two: the vowels", 2, 0 },
        { "ThreeStarsTS", "Level three: the phonemes", 3, spread },
    };
    Add("# The star buttons: one, two or three stars open the pages of the three levels.\n"
        "DEF StarTwinkle OrientationInterpolator { key [ 0 0.25 0.5 0.75 1 ] keyValue "
        "[ 0 0 1 0, 0 0 1 0.15, 0 0 1 0, 0 0 1 -0.15, 0 0 1 0 ] }");
    Route("Clock.fraction_changed", "StarTwinkle.set_fraction");
    for (const Button& button : buttons) {
        std::string stars;
        for (int i = 0; i < button.stars; ++i) {
            // Centres the row on the button: two stars stand at -0.475 and 0.475, three at -0.95,
            // 0 and 0.95.
            const double sx = (i - (button.stars - 1) / 2.0) * 0.95;
            // The middle one of three stars is raised, which makes an arch.
            const double sy = button.stars == 3 && i == 1 ? 0.25 : 0;
            stars += "\n        " + Star(sx, sy, 0.12, 0.5);
        }
        // Cuts the two letters TS off the sensor name to get a prefix for the other nodes:
        // OneStarTS gives OneStarPad and OneStarTwinkle.
        const std::string group
            = std::string(button.def).substr(0, std::string(button.def).size() - 2);
        // The pad is a thin cylinder turned to face the viewer, so its z scale of 0.9 becomes the
        // height of the oval. Its front lies at 0.05, behind the stars, which start at 0.12. The
        // sensor is a sibling of pad and stars, so a touch on either counts. The description is a
        // VRML comment, and the newline after it keeps the closing brackets from becoming part of
        // it.
        Add("Transform { translation " + Vec(button.x, y, z)
            + " children [\n"
              "  DEF "
            + group
            + "Pad Transform { rotation 1 0 0 1.5708 scale 1.6 1 0.9 children Shape {\n"
              "      appearance "
            + Material({ 0.25, 0.1, 0.55 }, 0.3)
            + "\n"
              "      geometry Cylinder { radius 1 height 0.1 } } }\n"
              "  DEF "
            + group + "Twinkle Transform { children [" + stars
            + " ] }\n"
              "  DEF "
            + std::string(button.def) + " TouchSensor { }  # " + button.description
            + "\n"
              "] }");
        // One interpolator rocks the star groups of the three buttons in step, each about the
        // centre of its own button.
        Route("StarTwinkle.value_changed", group + "Twinkle.set_rotation");
    }
}

// Writes the nodes with fixed names, which do not depend on what the world contains; Text adds the
// routes that feed them. In the volume script, the test !(value > 0) turns negative numbers and
// NaN into 0, and values above 1 are cut to 1. A volume of 0.6 thus gives voices 0.6 and music
// 0.3. The field level keeps the last volume between events and starts at 1, so a jingle can play
// before the first volume event arrives.
std::string World::Contract() const
{
    std::string out;
    // Each vowel has an input and an output joined by a function of the input's name: for a,
    // aTouched copies its time to abTouchTime. Event and function names have to match for the
    // script to receive the touch.
    out += "# The vowel sensors: a touched vowel asks the program for the dart game.\n"
           "DEF Vowels Script {\n";
    for (char v : std::string("aeiou"))
        out += std::string("  eventIn SFTime ") + v + "Touched\n";
    for (char v : std::string("aeiou"))
        out += std::string("  eventOut SFTime ") + v + "bTouchTime\n";
    out += "  url \"javascript:\n";
    for (char v : std::string("aeiou"))
        out += std::string("    function ") + v + "Touched(t) { " + v + "bTouchTime = t; }\n";
    out += "  \"\n}\n";
    out += "# The launch scripts: each asks the program for one activity window.\n";
    for (int n = 1; n <= 10; ++n) {
        char name[8];
        // Three digits with leading zeros, so 1 gives LaunchScript_001 and 10 gives
        // LaunchScript_010. Text must use the same format when it routes to these scripts.
        std::snprintf(name, sizeof name, "%03d", n);
        out += std::string("DEF LaunchScript_") + name
            + " Script { eventIn SFTime touched "
              "eventOut SFTime launch_"
            + name + " url \"javascript: function touched(t) { launch_" + name + " = t; }\" }\n";
    }
    // The synthesiser plays MIDI songs at one loudness: a jingle only starts while the world is
    // not muted, and muting stops it.
    out += "# The program's volume, 0 to 1, sets the loudness of every sound of the world.\n"
           "DEF VolControlScript Script {\n"
           "  eventIn SFFloat volume\n"
           "  eventIn SFTime playJingle\n"
           "  eventOut SFFloat voiceIntensity\n"
           "  eventOut SFFloat musicIntensity\n"
           "  eventOut SFTime jingleStart\n"
           "  eventOut SFTime jingleStop\n"
           "  field SFFloat level 1\n"
           "  url \"javascript:\n"
           "    function volume(value, time) {\n"
           "      if (!(value > 0)) value = 0;\n"
           "      if (value > 1) value = 1;\n"
           "      level = value;\n"
           "      voiceIntensity = value;\n"
           "      musicIntensity = 0.5 * value;\n"
           "      if (value == 0) jingleStop = time;\n"
           "    }\n"
           "    function playJingle(time) {\n"
           "      if (level > 0) jingleStart = time;\n"
           "    }\n"
           "  \"\n}\n";
    return out;
}

// Assembles the finished file: body, music, clock, contract nodes, then the routes, so that nodes
// stand before the routes that name them. It changes nothing in the world, and the maps are sorted
// by key, so the same calls give the same text.
std::string World::Text() const
{
    std::string out = m_body;
    if (!m_musicFile.empty()) {
        // The clip loops and keeps the default start time, so it starts playing when the world
        // opens. Its intensity of 0.5 is what the volume script sends at full volume, so the first
        // full-volume event causes no jump.
        out += "# Music that plays softly while the world is open.\n"
               "DEF Music Sound {\n"
               "  source AudioClip { description \"music\" url \""
            + Sound(m_musicFile)
            + "\" loop TRUE }\n"
              "  intensity 0.5 spatialize FALSE minFront 100 maxFront 100 minBack 100 maxBack 100\n"
              "}\n";
    }
    // Shared by the bobbing and the twinkling stars: one cycle takes 4 seconds and starts by
    // itself because it loops. The key tables it drives must end where they begin.
    out += "# One clock for the gentle movements of the world.\n"
           "DEF Clock TimeSensor { cycleInterval 4 loop TRUE }\n";
    out += Contract();
    out += "\n" + m_routes;
    // A world that uses no vowels or launchers gets no routes here, and its scripts stay idle.
    for (const auto& [vowel, source] : m_vowelSources)
        out += "ROUTE " + source + " TO Vowels." + vowel + "Touched\n";
    for (const auto& [number, source] : m_launchSources) {
        char name[8];
        std::snprintf(name, sizeof name, "%03d", number);
        out += "ROUTE " + source + " TO LaunchScript_" + name + ".touched\n";
    }
    for (const std::string& voice : m_voices)
        out += "ROUTE VolControlScript.voiceIntensity TO " + voice + ".set_intensity\n";
    if (!m_musicFile.empty())
        out += "ROUTE VolControlScript.musicIntensity TO Music.set_intensity\n";
    return out;
}

// ---- Shapes ----

std::string Block(const std::string& text, Color c, double size, double textSize)
{
    // The label floats 0.01 in front of the face. In the same plane as the face, letters and box
    // would compete for the same depth and flicker.
    return "Shape { appearance " + Material(c) + " geometry Box { size " + Vec(size, size, size)
        + " } }\n      " + Label(text, textSize, LabelColor(c), size / 2 + 0.01);
}

std::string Tile(const std::string& text, Color c, double width, double height, double textSize)
{
    // The box is 0.6 deep, so its face is at 0.3 and the label at 0.31 lies just in front of it.
    return "Shape { appearance " + Material(c) + " geometry Box { size " + Vec(width, height, 0.6)
        + " } }\n      " + Label(text, textSize, LabelColor(c), 0.31);
}

// The sphere is stretched to 1.2 in height, so its lowest point is at -1.2 * radius, from which
// the knot and the string are placed. Depth is not stretched, so the label at radius + 0.02 clears
// the front. One letter gets size 1.1 * radius and two letters 0.65 * radius; counting at least
// one letter avoids a division by zero for an empty text.
std::string Balloon(const std::string& text, Color c, double radius)
{
    return "Transform { scale 1 1.2 1 children Shape { appearance " + Material(c, 0.25)
        + " geometry Sphere { radius " + Num(radius)
        + " } } }\n"
          "      Transform { translation "
        + Vec(0, -radius * 1.2 - 0.08, 0) + " children Shape { appearance " + Material(c)
        + " geometry Cone { bottomRadius 0.12 height 0.18 } } }\n"
          "      Transform { translation "
        + Vec(0, -radius * 1.2 - 0.75, 0) + " children Shape { appearance "
        + Material({ 0.9, 0.9, 0.9 })
        + " geometry Cylinder { radius 0.02 height 1.1 } } }\n"
          "      "
        // A syllable gets smaller letters than a single letter: the text stays on the balloon.
        + Label(text, radius * std::min(1.1, 1.3 / double(std::max<size_t>(text.size(), 1))),
            LabelColor(c), radius + 0.02);
}

// The cone is 1.3 wide at its lower rim, and the label at depth 1.35 stays in front of even that,
// although the cone is narrower at the label's height. The clapper reaches below the rim at -1.
std::string Bell(const std::string& text, Color c)
{
    return "Transform { translation 0 1.25 0 children Shape { appearance "
        + Material({ 0.55, 0.35, 0.15 })
        + " geometry Cylinder { radius 0.1 height 0.5 } } }\n"
          "      Shape { appearance "
        + Material(c, 0.3)
        + " geometry Cone { bottomRadius 1.3 height 2 } }\n"
          "      Transform { translation 0 -1.05 0 children Shape { appearance "
        + Material({ 0.9, 0.75, 0.2 })
        + " geometry Sphere { radius 0.28 } } }\n"
          "      "
        + Label(text, 0.9, LabelColor(c), 1.35, -0.4);
}

// The mast's front is at -0.06, behind the sail's back at -0.025, so it does not cut through the
// sail. The label at 0.06 stands in front of the sail. The mast's foot at -0.8 lies inside the
// hull, whose top is at -0.6.
std::string Boat(const std::string& text, Color c)
{
    return "Transform { translation 0 -0.9 0 children Shape { appearance "
        + Material({ 0.6, 0.35, 0.15 })
        + " geometry Box { size 2.6 0.6 1 } } }\n"
          "      Transform { translation 0 0.3 -0.12 children Shape { appearance "
        + Material({ 0.5, 0.3, 0.1 })
        + " geometry Cylinder { radius 0.06 height 2.2 } } }\n"
          "      Transform { translation 0.05 0.4 0 children Shape { appearance "
        + Material(c, 0.3)
        + " geometry Box { size 1.7 1.6 0.05 } } }\n"
          "      "
        + Label(text, 1.2, LabelColor(c), 0.06, 0.4);
}

std::string Flower(const std::string& text, Color c)
{
    std::string petals;
    // Six petals, 60 degrees apart, set back a little so that the yellow centre stands out.
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        petals += "\n      Transform { translation "
            + Vec(0.85 * std::cos(a), 0.85 * std::sin(a), -0.1) + " children Shape { appearance "
            + Material(c, 0.25) + " geometry Sphere { radius 0.55 } } }";
    }
    // The centre is a sphere of radius 0.7 flattened to 0.28 in depth, and the label lies at 0.3.
    // The centre has the same yellow for any petal colour, so the label can use ink without asking
    // LabelColor.
    return "Transform { translation 0 -1.3 0 children Shape { appearance " + Material(kGreen)
        + " geometry Cylinder { radius 0.07 height 1.8 } } }" + petals
        + "\n"
          "      Transform { scale 1 1 0.4 children Shape { appearance "
        + Material(kYellow, 0.3)
        + " geometry Sphere { radius 0.7 } } }\n"
          "      "
        + Label(text, 0.95, kInk, 0.3);
}

std::string Carousel()
{
    std::string out = "Shape { appearance " + Material(kPink)
        + " geometry Cylinder { radius 0.7 height 0.15 } }\n"
          "      Transform { translation 0 0.45 0 children Shape { appearance "
        + Material(kYellow)
        + " geometry Cylinder { radius 0.06 height 0.8 } } }\n"
          "      Transform { translation 0 1.05 0 children Shape { appearance "
        + Material(kRed) + " geometry Cone { bottomRadius 0.8 height 0.5 } } }";
    for (int i = 0; i < 4; ++i) {
        // Four riders a quarter turn apart; the extra 0.4 radians turns the group so that two of
        // them do not line up one behind the other.
        const double a = i * kPi / 2 + 0.4;
        // Steps of three give the riders palette entries 0, 3, 6 and 1, which are four different
        // colours. The 8 is the palette's length and has to change with it.
        out += "\n      Transform { translation " + Vec(0.5 * std::cos(a), 0.35, 0.5 * std::sin(a))
            + " children Shape { appearance " + Material(kPalette[(i * 3) % 8])
            + " geometry Sphere { radius 0.16 } } }";
    }
    return out;
}

std::string InfoBubble()
{
    return "Shape { appearance " + Material({ 0.2, 0.65, 1 }, 0.3)
        + " geometry Sphere { radius 0.7 } }\n"
          "      "
        + Label("?", 0.9, kWhite, 0.72);
}

// ---- Worlds ----

const char* const kWords[26] = { "apple", "ball", "cat", "dog", "egg", "fish", "goat", "hat",
    "igloo", "jam", "kite", "lion", "moon", "nest", "owl", "pig", "queen", "rain", "sun", "tree",
    "umbrella", "van", "whale", "fox", "yo-yo", "zebra" };

std::string LetterSound(char upper)
{
    // Expects an upper-case letter A to Z, for example C for letter_c.wav.
    return std::string("letter_") + char(upper - 'A' + 'a') + ".wav";
}

// 26 letter blocks in rows of seven, used by the alphabet world and the little-letters game.
void AddLetterBlocks(World& world, bool withLower)
{
    for (int i = 0; i < 26; ++i) {
        const char upper = char('A' + i);
        const int row = i / 7, column = i % 7;
        // The last row holds the 26 - 21 = 5 letters left over. Its own count is used for
        // centring, so it stands in the middle.
        const int inRow = row < 3 ? 7 : 5;
        Item item;
        item.id = std::string("Letter_") + upper;
        std::string text(1, upper);
        if (withLower)
            text += char('a' + i);
        // Three shares no factor with the eight colours, so the steps pass through the whole
        // palette before repeating: A is red, B green, C pink, D orange. Neighbours in a row
        // therefore differ.
        const Color c = kPalette[(i * 3) % kPalette.size()];
        item.shapes = Block(text, c, 1.65, withLower ? 0.95 : 1.3);
        // Full rows run from -6.75 to 6.75 and the last from -4.5 to 4.5. Blocks of 1.65 on a grid
        // of 2.25 by 2.3 leave room for the bob of 0.15.
        item.x = (column - (inRow - 1) / 2.0) * 2.25;
        item.y = 4.0 - row * 2.3;
        item.sound = LetterSound(upper);
        item.description = std::string(1, upper) + " is for " + kWords[i];
        // The phase grows along the row and from row to row, so the bob runs through the blocks
        // like a wave.
        item.phase = column * 0.12 + row * 0.3;
        world.AddItem(item);
    }
}

// Adds an item whose touch does two jobs: it speaks and turns like any other item, and it also
// fires the launch script of the given number. A launcher number belongs to one toy per world, as
// UseLauncher keeps the last source.
void AddToy(World& world, const std::string& id, const std::string& shapes, double x, double y,
    int launcher, const std::string& description, const std::string& sound)
{
    Item toy;
    toy.id = id;
    toy.shapes = shapes;
    toy.x = x;
    toy.y = y;
    toy.sound = sound;
    toy.description = description;
    // Neighbouring toys differ in x and so bob out of step. A toy at -7.6 gets -0.38, which the
    // sine accepts.
    toy.phase = x * 0.05;
    toy.bob = 0.1;
    world.AddItem(toy);
    world.UseLauncher(launcher, id + "_Touch.touchTime");
}

std::string AlphabetWorld()
{
    World world("the alphabet", "../../common/sounds/");
    // Header must come first, because Text starts with whatever was added first.
    world.Add(Header("The alphabet", StandardView("The alphabet")) + Sky());
    AddLetterBlocks(world, false);
    // Launchers 3 to 10 have the same numbers as the LS_ files in main: launcher 3 goes with
    // LS_003.wrl, the letter carousel.
    AddToy(world, "Toy_Carousel", Carousel(), -7.6, -4.8, 3, "The letter carousel",
        "toy_carousel.wav");
    AddToy(world, "Toy_LittleLetters", Block("Aa", kTeal, 1.3, 0.7), 7.6, -4.8, 4,
        "Big and little letters", "toy_lowercase.wav");
    world.AddStars(-4.9);
    world.SetMusic("music_alphabet.wav");
    return world.Text();
}

const char kVowels[] = "AEIOU";

std::string VowelWorld()
{
    World world("the vowels", "../../common/sounds/");
    world.Add(Header("The vowels", StandardView("The vowels")) + Sky());
    for (int i = 0; i < 5; ++i) {
        const char v = kVowels[i];
        Item item;
        item.id = std::string("Vowel_") + v;
        // Palette entries 1, 3, 5, 7 and then 1 again, so A and U share orange. DartWorld uses the
        // same formula, so each vowel keeps its colour in the dart game.
        const Color c = kPalette[(i * 2 + 1) % kPalette.size()];
        item.shapes = Block(std::string(1, v), c, 2.3, 1.8);
        item.x = (i - 2) * 3.2;
        item.y = 2.0;
        item.sound = LetterSound(v);
        item.description = std::string(1, v) + " is for " + kWords[v - 'A'];
        item.phase = i * 0.2;
        item.bob = 0.25;
        world.AddItem(item);
        // Besides speaking, a touched block feeds the vowel script, which expects lower-case event
        // names; hence the conversion from A to a.
        world.UseVowel(char(v - 'A' + 'a'), item.id + "_Touch.touchTime");
    }
    AddToy(
        world, "Info_Vowels", InfoBubble(), -6.4, -1.9, 1, "About the vowels", "info_vowels.wav");
    AddToy(world, "Toy_Bell", Bell("", kYellow), -2.1, -1.9, 5, "The vowel bells", "toy_bells.wav");
    AddToy(world, "Toy_Boat", Boat("", kBlue), 2.1, -1.9, 6, "The vowel boats", "toy_boats.wav");
    AddToy(world, "Toy_Flower", Flower("", kPink), 6.4, -1.7, 7, "The vowel flowers",
        "toy_flowers.wav");
    world.AddStars(-4.9);
    world.SetMusic("music_vowels.wav");
    return world.Text();
}

const char* const kConsonants = "BDM";

std::string Syllable(char consonant, char vowel)
{
    return std::string(1, consonant) + vowel;
}

std::string SyllableSound(char consonant, char vowel)
{
    // Both letters must be upper case: B and A give syllable_ba.wav.
    return std::string("syllable_") + char(consonant - 'A' + 'a') + char(vowel - 'A' + 'a')
        + ".wav";
}

std::string PhonemeWorld()
{
    World world("the phonemes", "../../common/sounds/");
    world.Add(Header("The phonemes", StandardView("The phonemes")) + Sky());
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 5; ++i) {
            const char c = kConsonants[row], v = kVowels[i];
            Item item;
            item.id = "Syllable_" + Syllable(c, v);
            // Steps of three keep the five colours of a row distinct, and the shift of five per
            // row keeps the tiles of a column distinct: the first column gets entries 0, 5 and 2.
            const Color color = kPalette[(row * 5 + i * 3) % kPalette.size()];
            item.shapes = Tile(Syllable(c, v), color, 2.4, 1.6, 1.0);
            item.x = (i - 2) * 3.1;
            item.y = 4.1 - row * 2.2;
            item.sound = SyllableSound(c, v);
            item.description = Syllable(c, v);
            item.phase = i * 0.1 + row * 0.25;
            item.bob = 0.1;
            world.AddItem(item);
        }
    }
    AddToy(world, "Info_Phonemes", InfoBubble(), -6.4, -2.5, 2, "About the phonemes",
        "info_phonemes.wav");
    AddToy(world, "Toy_B", Balloon("B", kRed, 0.6), -2.1, -2.2, 8, "B sounds", "toy_b.wav");
    AddToy(world, "Toy_D", Balloon("D", kGreen, 0.6), 2.1, -2.2, 9, "D sounds", "toy_d.wav");
    AddToy(world, "Toy_M", Balloon("M", kPurple, 0.6), 6.4, -2.2, 10, "M sounds", "toy_m.wav");
    world.AddStars(-5.0);
    world.SetMusic("music_phonemes.wav");
    return world.Text();
}

// The dart game: five darts below five vowel balloons; a touched dart flies up and pops its
// balloon, which comes back a moment later.
std::string DartWorld()
{
    World world("the dart game", "../sounds/");
    world.Add(Header("The dart game", StandardView("The dart game")) + Sky());
    // Event declarations and functions are gathered in separate strings during the loop, because
    // the functions must all go inside the single url string after the declarations.
    std::string script = "DEF DartGame Script {\n";
    std::string functions;
    for (int i = 0; i < 5; ++i) {
        const char v = kVowels[i];
        const std::string id = std::string("Dart_") + v;
        const std::string balloon = std::string("Balloon_") + v;
        const double x = (i - 2) * 3.2;
        const Color c = kPalette[(i * 2 + 1) % kPalette.size()];
        // The outer transform takes the bob and the inner _Size takes the burst, so a shrinking
        // balloon can go on bobbing.
        world.Add("DEF " + balloon + " Transform { translation " + Vec(x, 2.6, 0)
            + " children [\n"
              "  DEF "
            + balloon + "_Size Transform { children [\n      " + Balloon(std::string(1, v), c, 1.0)
            + "\n  ] }\n"
              "  DEF "
            + balloon + "_Voice Sound { source DEF " + balloon + "_Clip AudioClip { description \""
            + v + "\" url \"" + world.Sound(LetterSound(v))
            + "\" }\n"
              "    spatialize FALSE minFront 100 maxFront 100 minBack 100 maxBack 100 }\n"
              "  DEF "
            + balloon + "_Pop Sound { source DEF " + balloon
            + "_PopClip AudioClip { description \"pop\" url \"" + world.Sound("effect_pop.wav")
            + "\" }\n"
              "    spatialize FALSE minFront 100 maxFront 100 minBack 100 maxBack 100 }\n"
              "] }");
        world.AddVoice(balloon + "_Voice");
        world.AddVoice(balloon + "_Pop");
        std::string bob
            = "DEF " + balloon + "_Bob PositionInterpolator { key [ 0 0.25 0.5 0.75 1 ] keyValue [";
        for (int k = 0; k <= 4; ++k)
            bob += std::string(k ? ", " : " ")
                + Vec(x, 2.6 + 0.2 * std::sin(2 * kPi * (k * 0.25 + i * 0.2)), 0);
        world.Add(bob + " ] }");
        world.Route("Clock.fraction_changed", balloon + "_Bob.set_fraction");
        world.Route(balloon + "_Bob.value_changed", balloon + ".set_translation");

        // The darts hang at depth 1, in front of the balloons' centres. The sensor is a sibling of
        // the dart's parts, so shaft, tip and fins can all be touched.
        world.Add("DEF " + id + " Transform { translation " + Vec(x, -2.2, 1)
            + " children [\n"
              "  Transform { rotation 0 0 1 0 children [\n"
              "    Shape { appearance "
            + Material({ 0.55, 0.55, 0.6 })
            + " geometry Cylinder { radius 0.07 height 1.6 } }\n"
              "    Transform { translation 0 0.95 0 children Shape { appearance "
            + Material({ 0.75, 0.75, 0.8 })
            + " geometry Cone { bottomRadius 0.14 height 0.35 } } }\n"
              "    Transform { translation 0 -0.65 0 children Shape { appearance "
            + Material(c, 0.3)
            + " geometry Box { size 0.55 0.4 0.05 } } }\n"
              "    Transform { translation 0 -0.65 0 rotation 0 1 0 1.5708 children Shape { "
              "appearance "
            + Material(c, 0.3)
            + " geometry Box { size 0.55 0.4 0.05 } } }\n"
              "  ] }\n"
              "  DEF "
            + id
            + "_Touch TouchSensor { }\n"
              "  DEF "
            + id + "_Whoosh Sound { source DEF " + id
            + "_WhooshClip AudioClip { description \"whoosh\" url \""
            + world.Sound("effect_whoosh.wav")
            + "\" }\n"
              "    spatialize FALSE minFront 100 maxFront 100 minBack 100 maxBack 100 }\n"
              "] }");
        world.AddVoice(id + "_Whoosh");
        // The flight: up to the balloon in half a second, a pause, then home again.
        world.Add("DEF " + id
            + "_Flight TimeSensor { cycleInterval 2.5 }\n"
              "DEF "
            + id + "_Path PositionInterpolator { key [ 0 0.2 0.7 0.71 1 ] keyValue [ "
            + Vec(x, -2.2, 1) + ", " + Vec(x, 1.4, 1) + ", " + Vec(x, 1.4, 1) + ", " + Vec(x, -6, 1)
            + ", " + Vec(x, -2.2, 1)
            + " ] }\n"
              "DEF "
            + balloon
            + "_Burst PositionInterpolator { key [ 0 0.2 0.26 0.8 1 ] keyValue [ "
              "1 1 1, 1 1 1, 0.01 0.01 0.01, 0.01 0.01 0.01, 1 1 1 ] }");
        world.Route(id + "_Touch.touchTime", id + "_Flight.set_startTime");
        world.Route(id + "_Touch.touchTime", id + "_WhooshClip.set_startTime");
        world.Route(id + "_Touch.touchTime", "DartGame.throw" + std::string(1, v));
        world.Route(id + "_Flight.fraction_changed", id + "_Path.set_fraction");
        world.Route(id + "_Path.value_changed", id + ".set_translation");
        world.Route(id + "_Flight.fraction_changed", balloon + "_Burst.set_fraction");
        world.Route(balloon + "_Burst.value_changed", balloon + "_Size.set_scale");
        // The script sends this at the moment of the touch, but its value lies half a second
        // ahead; the clip waits until that time. The cheer gets the same value through playJingle
        // and so starts with the pop.
        world.Route("DartGame.pop" + std::string(1, v), balloon + "_PopClip.set_startTime");
        world.Route("DartGame.say" + std::string(1, v), balloon + "_Clip.set_startTime");
        world.Route("DartGame.pop" + std::string(1, v), "VolControlScript.playJingle");
        script += std::string("  eventIn SFTime throw") + v + "\n  eventOut SFTime pop" + v
            + "\n  eventOut SFTime say" + v + "\n";
        // The 0.5 must match key 0.2 of the 2.5 second flight; if either changes, the pop no
        // longer falls on the burst. The voice follows at 1.6 seconds, while the balloon is still
        // gone.
        functions += std::string("    function throw") + v + "(t) { pop" + v + " = t + 0.5; say" + v
            + " = t + 1.6; }\n";
    }
    // Joins the declarations and the functions into one script node, once all five vowels have
    // added their part.
    world.Add(script + "  url \"javascript:\n" + functions + "  \"\n}");
    world.Add("# A little cheer for every popped balloon.\n"
              "DEF Jingle Sound {\n"
              "  source DEF JingleClip AudioClip { description \"cheer\" url \""
        + world.Sound("jingle_cheer.mid")
        + "\" }\n"
          "  spatialize FALSE minFront 100 maxFront 100 minBack 100 maxBack 100\n"
          "}");
    world.Route("VolControlScript.jingleStart", "JingleClip.set_startTime");
    // Setting the volume to zero sends a stop time, which ends a cheer that is already playing.
    world.Route("VolControlScript.jingleStop", "JingleClip.set_stopTime");
    world.AddStars(-5.0);
    world.SetMusic("music_darts.wav");
    return world.Text();
}

// The activity worlds: a few speaking things of one kind on a theme of their own.
std::string CarouselGame()
{
    World world("the letter carousel", "../common/sounds/");
    world.Add(Header("The letter carousel", StandardView("The letter carousel")) + Sky());
    std::string seats;
    for (int i = 0; i < 26; ++i) {
        const char upper = char('A' + i);
        // Evenly spaced round the circle, about 13.8 degrees each. The product with kPi comes
        // first, so the division by 26 is not an integer one.
        const double a = 2 * kPi * i / 26;
        const Color c = kPalette[(i * 3) % kPalette.size()];
        const std::string id = std::string("Seat_") + upper;
        // Sine for x and cosine for z put A nearest the viewer at the start, with B to its right.
        // The radius of 5.2 keeps the seats on the platform of radius 6. The billboard turns each
        // letter about the vertical axis towards the viewer while the carousel goes round.
        seats += "\n    DEF " + id + " Transform { translation "
            + Vec(5.2 * std::sin(a), 0.9, 5.2 * std::cos(a))
            + " children [\n"
              "      Shape { appearance "
            + Material(c, 0.25)
            + " geometry Sphere { radius 0.62 } }\n"
              "      Transform { translation 0 -0.9 0 children Shape { appearance "
            + Material({ 0.95, 0.85, 0.3 })
            + " geometry Cylinder { radius 0.05 height 1.5 } } }\n"
              "      Billboard { axisOfRotation 0 1 0 children [ "
            + Label(std::string(1, upper), 1.0, LabelColor(c), 0.66)
            + " ] }\n"
              "      DEF "
            + id
            + "_Touch TouchSensor { }\n"
              "      DEF "
            + id + "_Voice Sound { source DEF " + id + "_Clip AudioClip { description \"" + upper
            + "\" url \"" + world.Sound(LetterSound(upper))
            + "\" }\n"
              "        spatialize FALSE minFront 100 maxFront 100 minBack 100 maxBack 100 }\n"
              "    ] }";
        world.AddVoice(id + "_Voice");
        world.Route(id + "_Touch.touchTime", id + "_Clip.set_startTime");
    }
    // The outer transform tips the carousel 0.28 radians towards the viewer, which lifts the far
    // seats into sight above the near ones. It is separate from CarouselTurn, whose rotation is
    // replaced all the time by the spin. One turn takes 60 seconds on a clock of its own, in three
    // steps of 120 degrees so that the interpolator goes all the way round.
    world.Add("Transform { translation 0 -1.6 -3 rotation 1 0 0 0.28 children [\n"
              "  DEF CarouselTurn Transform { children [\n"
              "    Shape { appearance "
        + Material(kPink)
        + " geometry Cylinder { radius 6 height 0.4 } }\n"
          "    Transform { translation 0 3 0 children Shape { appearance "
        + Material(kYellow)
        + " geometry Cylinder { radius 0.35 height 6 } } }\n"
          "    Transform { translation 0 6.3 0 children Shape { appearance "
        + Material(kRed) + " geometry Cone { bottomRadius 6.8 height 2 } } }" + seats
        + "\n  ] }\n] }\n"
          "DEF CarouselClock TimeSensor { cycleInterval 60 loop TRUE }\n"
          "DEF CarouselSpin OrientationInterpolator { key [ 0 0.33 0.67 1 ] "
          "keyValue [ 0 1 0 0, 0 1 0 2.094, 0 1 0 4.189, 0 1 0 6.283 ] }");
    world.Route("CarouselClock.fraction_changed", "CarouselSpin.set_fraction");
    world.Route("CarouselSpin.value_changed", "CarouselTurn.set_rotation");
    world.AddStars(-5.0);
    world.SetMusic("music_carousel.wav");
    return world.Text();
}

std::string LittleLettersGame()
{
    World world("big and little letters", "../common/sounds/");
    world.Add(Header("Big and little letters", StandardView("Big and little letters")) + Sky());
    // The same grid as in the alphabet world, but with both forms on each block, such as Aa, in
    // smaller letters.
    AddLetterBlocks(world, true);
    world.AddStars(-4.9);
    world.SetMusic("music_alphabet.wav");
    return world.Text();
}

// Five vowel things in a row, for the three vowel games.
std::string VowelGame(const std::string& title, const std::string& kind)
{
    World world(title, "../../common/sounds/");
    std::string scenery = Sky();
    // The sea's top is at -2.1 and its front at depth -1, behind the hulls, whose resting height
    // spans about -2.7 to -1.95. The boats thus seem to float in it.
    if (kind == "boat")
        scenery += "# The sea.\n"
                   "Transform { translation 0 -2.6 -5 children Shape { appearance Appearance { "
                   "material Material "
                   "{ diffuseColor 0.15 0.45 0.9 emissiveColor 0.05 0.15 0.35 } } "
                   "geometry Box { size 40 1 8 } } }\n";
    world.Add(Header(title, StandardView(title)) + scenery);
    for (int i = 0; i < 5; ++i) {
        const char v = kVowels[i];
        const Color c = kPalette[(i * 2 + 2) % kPalette.size()];
        Item item;
        item.id = kind + "_" + v;
        item.x = (i - 2) * 3.3;
        // A starting value that each of the three branches below replaces.
        item.y = 0.8;
        item.phase = i * 0.2;
        item.description = std::string(1, v);
        if (kind == "bell") {
            item.shapes = "Transform { scale 1.2 1.2 1.2 children [\n      "
                + Bell(std::string(1, v), c) + " ] }";
            item.reaction = Reaction::Swing;
            // The bells speak from the vowel_ files, while boats and flowers use the letter_
            // files.
            item.sound = std::string("vowel_") + char(v - 'A' + 'a') + ".wav";
            item.y = 1.5;
        } else if (kind == "boat") {
            item.shapes = "Transform { scale 1.25 1.25 1.25 children [\n      "
                + Boat(std::string(1, v), c) + " ] }";
            item.reaction = Reaction::Swing;
            item.sound = LetterSound(v);
            item.y = -1.2;
            item.bob = 0.25;
        } else {
            item.shapes = "Transform { scale 1.4 1.4 1.4 children [\n      "
                + Flower(std::string(1, v), c) + " ] }";
            item.reaction = Reaction::Grow;
            item.sound = LetterSound(v);
            item.y = 1.2;
        }
        world.AddItem(item);
    }
    world.AddStars(-4.9);
    world.SetMusic("music_vowels.wav");
    return world.Text();
}

// Five syllables of one consonant on balloons.
std::string SyllableGame(char consonant)
{
    const std::string title = std::string("The ") + consonant + " sounds";
    World world(title, "../../common/sounds/");
    world.Add(Header(title, StandardView(title)) + Sky());
    // The consonant itself stands above the balloons as a large block. It keeps the default spin,
    // while the balloons grow when touched.
    Item big;
    big.id = std::string("Letter_") + consonant;
    big.shapes = Block(std::string(1, consonant), kRed, 2.0, 1.6);
    big.x = 0;
    big.y = 4.0;
    big.sound = LetterSound(consonant);
    big.description = std::string(1, consonant);
    world.AddItem(big);
    for (int i = 0; i < 5; ++i) {
        const char v = kVowels[i];
        Item item;
        item.id = "Balloon_" + Syllable(consonant, v);
        item.shapes
            = Balloon(Syllable(consonant, v), kPalette[(i * 2 + 1) % kPalette.size()], 1.05);
        item.x = (i - 2) * 3.2;
        item.y = 0.2;
        item.phase = i * 0.2;
        item.bob = 0.3;
        item.sound = SyllableSound(consonant, v);
        item.description = Syllable(consonant, v);
        item.reaction = Reaction::Grow;
        world.AddItem(item);
    }
    world.AddStars(-4.9);
    world.SetMusic("music_phonemes.wav");
    return world.Text();
}

// Creates the folders on the way and replaces an existing file. Returns false if the file cannot
// be opened or the stream reports a failed write; a folder that cannot be created raises a
// filesystem exception instead.
bool Write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the line ends as single newlines on every platform, so the output is the
    // same everywhere.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tindleblocks-worlds OUTDIR\n");
        return 2;
    }
    const std::filesystem::path root = std::filesystem::path(argv[1]) / "TindleBlocks";
    // The folder depth of each path must agree with the sound folder passed to its World. Files
    // two folders deep use ../../common/sounds/, those in Wyn use ../common/sounds/ and the dart
    // game, already below common, uses ../sounds/, so all of them reach the same folder. The table
    // is built completely before the first file is written.
    const std::pair<const char*, std::string> worlds[] = {
        { "Alphabet/Letters1/dw_anim_p.wrl", AlphabetWorld() },
        { "Vowels/vowel_animation/wh_anim_p.wrl", VowelWorld() },
        { "Phonemes/letters_ffb/lr_anim_p.wrl", PhonemeWorld() },
        { "common/Dart_Game/Fdg.wrl", DartWorld() },
        { "Wyn/LS_003.wrl", CarouselGame() },
        { "Wyn/LS_004.wrl", LittleLettersGame() },
        { "Vowels/Games/LS_005.wrl", VowelGame("The vowel bells", "bell") },
        { "Vowels/Games/LS_006.wrl", VowelGame("The vowel boats", "boat") },
        { "Vowels/Games/LS_007.wrl", VowelGame("The vowel flowers", "flower") },
        { "Phonemes/Games/LS_008.wrl", SyllableGame('B') },
        { "Phonemes/Games/LS_009.wrl", SyllableGame('D') },
        { "Phonemes/Games/LS_010.wrl", SyllableGame('M') },
    };
    for (const auto& [file, text] : worlds) {
        // Stops at the first failure with exit code 1 and leaves the files already written in
        // place. Wrong arguments give exit code 2, so a build script can tell the two apart.
        if (!Write(root / file, text)) {
            std::fprintf(stderr, "tindleblocks-worlds: cannot write %s\n", file);
            return 1;
        }
    }
    return 0;
}
