/*
 * Supplies the credits as VRML source text in which a looping 12-second timer drives an
 * interpolator that turns the text about its y axis.
 */
#include "runtime/CreditsWorld.h"

namespace orbisk {

std::string_view CreditsWorldText()
{
    // The header has to be the very first characters of a VRML file, so the literal starts right
    // after the parenthesis. The middle key splits the turn into two halves, since interpolating
    // straight from 0 to a full turn would show no motion.
    return R"(#VRML V2.0 utf8
WorldInfo { title "Orbisk" info [ "A VRML 2.0 browser engine" ] }
NavigationInfo { type [ "EXAMINE" "ANY" ] headlight TRUE }
Background { skyColor [ 0.05 0.1 0.3 ] }
Viewpoint { position 0 0 10 description "Credits" }
DEF Credits Transform {
  children Shape {
    appearance Appearance { material Material { diffuseColor 1 0.8 0.3 } }
    geometry Text {
      string [ "Orbisk" "a VRML 2.0 browser engine" ]
      fontStyle FontStyle { justify "MIDDLE" size 1.2 }
    }
  }
}
DEF Turn TimeSensor { cycleInterval 12 loop TRUE }
DEF Spin OrientationInterpolator {
  key [ 0 0.5 1 ] keyValue [ 0 1 0 0, 0 1 0 3.14159, 0 1 0 6.28318 ]
}
ROUTE Turn.fraction_changed TO Spin.set_fraction
ROUTE Spin.value_changed TO Credits.set_rotation
)";
}

} // namespace orbisk
