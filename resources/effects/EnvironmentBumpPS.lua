-- Pixel shaders of the effects that reflect their surroundings in a bumped surface.
--
-- The reflected map is the material's Environment or Specular map: a cube map (its type
-- variable 3), read by the reflected ray with the scene's Z up turned to the cube's Y up, or a
-- sphere map (2), read at the point of a mirror ball that the camera sees reflecting that ray.
-- Each shader is printed as two variants chosen by that type.
--
-- EnvironmentBumpPS (ps_2_0) works with the vertex shaders of EnvironmentBumpVS.lua:
--   colour = surface + reflection x mix, where the surface is the diffuse map times the light
--   map, or lit by the first light through the bump normal (ambient + diffuse x n . l); with
--   mix "fresnel" the two are blended by Schlick's form of Fresnel's law (6 % facing the eye)
--   instead. Without a diffuse map the colour is the reflection times the mix alone.
--   Samplers: s0 diffuse, s1 bump, s2 light map, s3 the reflected map; pixel constants c4 to c7
--   the ViewMatrix (for sphere maps).
-- EnvironmentBumpPS14 (ps_1_4) works with a vertex shader that hands it the coordinates of all
--   maps in t0, the rows of the tangent-to-cube matrix in t1 to t3, the vector to the eye in
--   cube space in t4 and the sphere-map coordinates of the unbumped reflection in t5:
--   with a diffuse map, diffuse x light map blended with the reflection by Fresnel's law; without,
--   the reflection alone. Samplers: s0 the reflected map, s1 bump, s2 diffuse, s3 light map.

local function Variants(reflected, cube, sphere)
  return "<PixelShader><Match Value=\"Variable:" .. reflected .. "Type\" Equal=\"3\" Default=\"3\"/>" ..
         "<Code><![CDATA[\n" .. cube .. "]]></Code>" ..
         "<Match Value=\"Variable:" .. reflected .. "Type\" Equal=\"2\"/>" ..
         "<Code><![CDATA[\n" .. sphere .. "]]></Code></PixelShader>"
end

-- The reflected ray of the bumped surface in world space, r7, and n . i in r6.x.
local ReflectedRay = [[
texld r1, t1, s1
mad r1.xyz, r1, c0.x, c0.y
nrm r2.xyz, r1
mul r3.xyz, r2.x, t3
mad r3.xyz, r2.y, t4, r3
mad r3.xyz, r2.z, t5, r3
nrm r4.xyz, r3
nrm r5.xyz, t6
dp3 r6.x, r4, r5
add r6.y, r6.x, r6.x
mad r7.xyz, r4, -r6.y, r5
]]

-- The cube is Y up: (x, y, z) of the scene is looked up as (x, z, y).
local CubeLookup = [[
dp3 r8.x, r7, c8
dp3 r8.y, r7, c9
dp3 r8.z, r7, c10
texld r8, r8, s3
]]
local SphereLookup = [[
m3x3 r8.xyz, r7, c4
add r8.z, r8.z, -c0.z
nrm r9.xyz, r8
mad r8.xy, r9, c1.xy, c1.x
texld r8, r8, s3
]]

function EnvironmentBumpPS(diffuse, bump, light, reflected, mix)
  local hasDiffuse = diffuse ~= nil and diffuse >= 0
  local hasLight = light ~= nil and light >= 0
  reflected = reflected or "Environment"
  local fresnel = mix == "fresnel"
  local factor = tonumber(mix) or 1
  local head = "ps_2_0\ndef c0, 2, -1, 1, 0\ndef c1, 0.5, -0.5, 0.06, 0.94\n" ..
               "def c2, " .. factor .. ", 0, 0, 0\n" ..
               "def c8, 1, 0, 0, 0\ndef c9, 0, 0, 1, 0\ndef c10, 0, 1, 0, 0\n" ..
               "dcl t1.xy\ndcl t3.xyz\ndcl t4.xyz\ndcl t5.xyz\ndcl t6.xyz\ndcl_2d s1\n"
  local surface = ""
  if hasDiffuse then
    head = head .. "dcl t0.xy\ndcl_2d s0\n"
    surface = "texld r0, t0, s0\n"
    if hasLight then
      head = head .. "dcl t2.xy\ndcl_2d s2\n"
      surface = surface .. "texld r9, t2, s2\nmul r0.rgb, r0, r9\n"
    else
      head = head .. "dcl t7.xyz\ndcl v0\ndcl v1\n"
      surface = surface .. "nrm r10.xyz, t7\ndp3_sat r10.x, r2, r10\nmad r10.rgb, v0, r10.x, v1\n" ..
                "mul r0.rgb, r0, r10\n"
    end
  end
  local combine
  if fresnel then
    combine = "add r6.z, c0.z, r6.x\nmax r6.z, r6.z, c0.w\nmul r6.w, r6.z, r6.z\n" ..
              "mul r6.w, r6.w, r6.w\nmul r6.w, r6.w, r6.z\nmad r6.w, r6.w, c1.w, c1.z\n"
  else
    combine = "mov r6.w, c2.x\n"
  end
  if hasDiffuse and fresnel then
    combine = combine .. "lrp r0.rgb, r6.w, r8, r0\n"
  elseif hasDiffuse then
    combine = combine .. "mad r0.rgb, r8, r6.w, r0\n"
  else
    combine = combine .. "mul r0.rgb, r8, r6.w\nmov r0.a, c0.z\n"
  end
  local function Shader(lookup, samplerKind)
    return head .. "dcl_" .. samplerKind .. " s3\n" .. ReflectedRay .. lookup .. surface .. combine ..
           "mov oC0, r0\n"
  end
  return Variants(reflected, Shader(CubeLookup, "cube"), Shader(SphereLookup, "2d"))
end

function EnvironmentBumpPS14(reflected, withDiffuse)
  local cube = [[
ps_1_4
def c0, 0.06, 0.06, 0.06, 0.06
def c1, 0.94, 0.94, 0.94, 0.94
texld r1, t0
texcrd r2.rgb, t1
texcrd r3.rgb, t2
texcrd r4.rgb, t3
texcrd r5.rgb, t4
dp3 r0.r, r2, r1_bx2
dp3 r0.g, r3, r1_bx2
dp3 r0.b, r4, r1_bx2
dp3 r4, r0, r5
mad r0.rgb, r0, r4_x2, -r5
mov_sat r5, 1-r4
mul r4, r5, r5
phase
texld r0, r0
]]
  local sphere = "ps_1_4\ndef c0, 0.25, 0.25, 0.25, 0.25\ntexld r0, t5\n"
  if withDiffuse then
    cube = cube .. "texld r2, t0\ntexld r3, t0\nmul r4.rgb, r4, r4\nmul r4.rgb, r4, r5\n" ..
           "mad r4.rgb, r4, c1, c0\nmul r2, r2, r3\nlrp r0.rgb, r4, r0, r2\n+mov r0.a, r2.a\n"
    sphere = sphere .. "texld r2, t0\ntexld r3, t0\nmul r2, r2, r3\nlrp r0.rgb, c0, r0, r2\n+mov r0.a, r2.a\n"
  end
  return Variants(reflected, cube, sphere)
end
