-- Vertex shaders of the bump-mapped effects, printed for the texture-coordinate sets that the
-- material's maps read. Every bump shader reads the same inputs: stream 0 holds the mesh's
-- position, normal and coordinate sets (two floats each, set 0 at byte 24), stream 1 the
-- tangent frame the mesh builds for techniques that declare it.
--
-- Each map's coordinates leave the vertex shader in a fixed register, whatever set they come
-- from: oT0 the diffuse map's, oT1 the bump map's, oT2 the light map's. The pixel shaders
-- therefore depend on which maps are present, never on their sets.
--
-- Vertex constants the effect files bind: c0 WorldViewProjectionMatrix, c4 WorldMatrix,
-- c8 InverseTransposeWorldMatrix, c12 EyePosition, c13 LightPosition, c14 LightMaterialDiffuse,
-- c15 LightRangeValues, c16 LightMaterialAmbient.

-- The set a map reads: -1 for a map the effect has not; a set the vertex format cannot hold
-- (there are eight) falls back to the first.
function BumpChannel(index)
  if index == nil or index < 0 then return -1 end
  index = math.floor(index)
  if index > 7 then return 0 end
  return index
end

-- Input register of a coordinate set: position v0, normal v1, sets from v2.
local function SetRegister(channel) return "v" .. (2 + channel) end

-- The declaration and the input declarations of the code, for sets 0 up to the highest set read.
function BumpInputs(channels)
  local highest = 0
  for _, channel in ipairs(channels) do
    if channel > highest then highest = channel end
  end
  local stream = '<Register Number="0" Type="Float3" Semantics="Position"/>' ..
                 '<Register Number="1" Type="Float3" Semantics="Normal"/>'
  local code = "dcl_position v0\ndcl_normal v1\n"
  for set = 0, highest do
    stream = stream .. '<Register Number="' .. (2 + set) .. '" Type="Float2" Semantics="TexCoord"/>'
    code = code .. "dcl_texcoord" .. set .. " " .. SetRegister(set) .. "\n"
  end
  local declaration = "<Declaration><Stream>" .. stream .. "</Stream><Stream>" ..
                      '<Register Number="0" Type="Float4" Semantics="Tangent"/>' ..
                      '<Register Number="1" Type="Float4" Semantics="Binormal"/>' ..
                      "</Stream></Declaration>"
  return declaration, code .. "dcl_tangent v12\ndcl_binormal v13\n"
end

-- Copies each present map's coordinates to its own output register.
function BumpCoordinates(diffuse, bump, light)
  local code = ""
  for output, channel in ipairs({diffuse, bump, light}) do
    if channel >= 0 then
      code = code .. "mov oT" .. (output - 1) .. ".xy, " .. SetRegister(channel) .. "\n"
    end
  end
  return code
end

-- The world point (r0), the unit tangent frame in world space (r2 tangent, r3 binormal,
-- r4 normal) and the vector to the light (r1).
BumpFrame = [[
m4x4 r0, v0, c4
m3x3 r5.xyz, v12, c4
nrm r2.xyz, r5
m3x3 r5.xyz, v13, c4
nrm r3.xyz, r5
m3x3 r5.xyz, v1, c8
nrm r4.xyz, r5
add r1.xyz, c13, -r0
]]

-- The light's colour at the point, 1 / (a0 + a1 d + a2 d^2) of LightMaterialDiffuse, to oD0;
-- the vector to the light in tangent space to the given output.
function BumpLighting(output)
  return "dp3 " .. output .. ".x, r1, r2\n" ..
         "dp3 " .. output .. ".y, r1, r3\n" ..
         "dp3 " .. output .. ".z, r1, r4\n" .. [[
dp3 r6.z, r1, r1
rsq r6.y, r6.z
rcp r6.y, r6.y
mov r6.x, c30.x
dp3 r6.w, r6, c15
max r6.w, r6.w, c30.y
rcp r6.w, r6.w
mul oD0, c14, r6.w
]]
end

-- The vertex shader of one light's pass: coordinates, the light in tangent space (oT3) and
-- the light's colour (oD0).
function BumpVS(diffuse, bump, light)
  diffuse, bump, light = BumpChannel(diffuse), BumpChannel(bump), BumpChannel(light)
  if bump < 0 then bump = 0 end
  local declaration, inputs = BumpInputs({diffuse, bump, light})
  return "<VertexShader>" .. declaration .. "<Code><![CDATA[\nvs_2_0\ndef c30, 1, 0.0001, 0, 0\n" ..
         inputs .. "m4x4 oPos, v0, c0\n" .. BumpCoordinates(diffuse, bump, light) .. BumpFrame ..
         BumpLighting("oT3") .. "]]></Code></VertexShader>"
end
