-- Vertex shaders of the effects that reflect their surroundings in a bumped surface, printed for
-- the texture-coordinate sets of the material's maps (the inputs and coordinate outputs of
-- BumpVS.lua: oT0 diffuse, oT1 bump, oT2 light map).
--
-- Besides the coordinates the shader hands the pixel shader the surface's tangent frame in
-- world space (oT3 tangent, oT4 binormal, oT5 normal), the view ray from the eye to the point
-- (oT6), and, for a surface lit by the scene's first light rather than by a light map, the
-- light in tangent space (oT7), its colour (oD0) and the ambient light (oD1).
require("BumpVS")

function EnvironmentBumpVS(diffuse, bump, light)
  diffuse, bump, light = BumpChannel(diffuse), BumpChannel(bump), BumpChannel(light)
  if bump < 0 then bump = 0 end
  local declaration, inputs = BumpInputs({diffuse, bump, light})
  local code = "vs_2_0\ndef c30, 1, 0.0001, 0, 0\n" .. inputs .. "m4x4 oPos, v0, c0\n" ..
               BumpCoordinates(diffuse, bump, light) .. BumpFrame ..
               "mov oT3.xyz, r2\nmov oT4.xyz, r3\nmov oT5.xyz, r4\nadd oT6.xyz, r0, -c12\n"
  if diffuse >= 0 and light < 0 then
    code = code .. BumpLighting("oT7") .. "mov oD1, c16\n"
  end
  return "<VertexShader>" .. declaration .. "<Code><![CDATA[\n" .. code .. "]]></Code></VertexShader>"
end
