// Skins: a photo behind the card, from the local server or else the mirror,
// remembered per page path in localStorage, chosen in a fixed picker.
(()=>{
const SKINS=[@SKINS_JS@];
const DEF='@DEFAULT_SKIN@';
// The local photos' prefix for the page at `path`: one directory up from a
// player's own directory ("/player-" in the path) or from an .html page, else
// the page's own directory.
function photoBase(path){
  if(path.includes('/player-'))return '../skins/';
  if(path==='/'||!path.includes('.html'))return 'skins/';
  return '../skins/';
}
const base=photoBase(location.pathname);
const known=n=>typeof n==='string'&&SKINS.includes(n);
const storeKey=()=>'mp3-skin:'+location.pathname;
function setImg(url){document.documentElement.style.setProperty('--skin-img',"url('"+url+"')")}
// Only the probe of the latest call takes effect, so that the photo shown,
// the picker and the stored choice agree whatever order the probes settle in.
let latest=0;
function apply(name){
  if(!known(name))name=DEF;
  const local=base+name+'.jpg';
  const probe=new Image(),call=++latest;
  probe.onload=()=>{
    if(call!==latest)return;
    setImg(local);
    document.body.setAttribute('data-skin',name);
    const picker=document.getElementById('skin-select');
    if(picker)picker.value=name;
  };
  probe.onerror=()=>{
    if(call!==latest)return;
    setImg(MIRROR_ORIGIN+'/skins/'+name+'.jpg');
    document.body.setAttribute('data-skin',name);
  };
  probe.src=local;
  try{localStorage.setItem(storeKey(),name)}catch(e){}
}
let start=q.get('skin')||'';
if(!start){try{start=localStorage.getItem(storeKey())||''}catch(e){start=''}}
if(!known(start))start=DEF;
const box=document.createElement('div');
box.id='skin-picker';
const label=document.createElement('label');
label.htmlFor='skin-select';
label.textContent='\u{1F3A8} Skin (@SKIN_COUNT@ real photos)';
const sel=document.createElement('select');
sel.id='skin-select';
sel.setAttribute('aria-label','Real-photo skin');
for(const n of SKINS){const o=document.createElement('option');o.value=n;o.textContent=n;sel.appendChild(o)}
sel.value=start;
sel.onchange=()=>apply(sel.value);
box.appendChild(label);
box.appendChild(sel);
document.body.appendChild(box);
apply(start);
window.MP3_SKINS=SKINS;
window.mp3ApplySkin=apply;
})();
