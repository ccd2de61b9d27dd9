// Themes: the body's data-theme picks the palette; every choice is written
// back into the address so that a reload keeps it.
const THEMES=[@THEMES_JS@];
const $=s=>document.querySelector(s);
const $$=s=>Array.from(document.querySelectorAll(s));
// The query as the page was loaded; later rewrites of the address leave it be.
const q=new URLSearchParams(location.search);
// The online mirror, where the playlist and the skin script find what the
// local server lacks.
const MIRROR_ORIGIN='@MIRROR_ORIGIN@';
function setTheme(t){
  document.body.setAttribute('data-theme',t);
  $('#theme').value=t;
  // Encoded, so that a name holding "&", "#" or "=" comes back whole on reload.
  // "demo" and "music" stay, so that a reload keeps their modes.
  history.replaceState(null,'','?theme='+encodeURIComponent(t)+(q.has('demo')?'&demo':'')+(q.has('music')?'&music':''));
}
(()=>{
  const menu=$('#theme');
  for(const t of THEMES){const o=document.createElement('option');o.textContent=t;menu.appendChild(o)}
  setTheme(q.get('theme')||document.body.getAttribute('data-theme'));
  menu.onchange=()=>setTheme(menu.value);
})();
// Audio engine: one audio element, never in the document, plays every source
// through the analyser and the three-band equaliser.
let ctx,analyser,playing=false;
const audio=new Audio();
// The object URL of the chosen file now playing, released once replaced.
let fileUrl='';
function releaseFile(){if(fileUrl){URL.revokeObjectURL(fileUrl);fileUrl=''}}
// Playback and resuming may be refused; that stays silent.
function quiet(p){if(p&&p.catch)p.catch(()=>{})}
function ensureCtx(){
  if(ctx)return;
  ctx=new (window.AudioContext||window.webkitAudioContext)();
  analyser=ctx.createAnalyser();
  analyser.fftSize=256;
  const sliders=$$('.eqin');
  window.eqNodes=sliders.map((s,i)=>{
    const f=ctx.createBiquadFilter();
    f.type=i===0?'lowshelf':i===sliders.length-1?'highshelf':'peaking';
    f.frequency.value=Number(s.dataset.freq);
    f.gain.value=Number(s.value);
    return f;
  });
  let last=analyser;
  for(const f of eqNodes){last.connect(f);last=f}
  last.connect(ctx.destination);
  ctx.createMediaElementSource(audio).connect(analyser);
}
// What the element plays, for the demo line and the system's media controls.
let now={file:'',title:'',artist:''};
// Media Session: the system's media overlay and media keys show and drive
// the player; browsers without it simply lack them.
const session='mediaSession' in navigator?navigator.mediaSession:null;
function tellMeta(){
  if(!session||typeof MediaMetadata!=='function')return;
  try{session.metadata=new MediaMetadata({title:now.title,artist:now.artist,album:'Ferrovane'})}catch(e){}
}
function tellSession(){
  if(!session)return;
  session.playbackState=!audio.src?'none':playing?'playing':'paused';
  if(typeof session.setPositionState!=='function')return;
  const d=audio.duration;
  try{
    if(Number.isFinite(d)&&d>0)session.setPositionState({duration:d,playbackRate:audio.playbackRate,position:Math.min(Math.max(audio.currentTime,0),d)});
    else session.setPositionState();
  }catch(e){}
}
// The play state follows the element (its play, pause, ended and error
// events, and a start the browser refuses), never a guess. This is the one
// place that sets it: `playing` (which picks spectrum or idle wave), the
// button's glyph and the media session's state.
const sounding=()=>!audio.paused&&!audio.error;
function setPlaying(){
  playing=sounding();
  $('#play').textContent=playing?'⏸':'▶';
  tellSession();
  wake();
}
function start(){
  const p=audio.play();
  setPlaying();
  if(p&&p.catch)p.catch(setPlaying);
}
const entries=()=>$$('.playlist li');
// Entries of the listener's own dropped files: entry -> {name, file, entry,
// url, title, artist}. A file from a dropped folder is read from its entry,
// and a file's object URL made, only when first needed, so that a large drop
// is listed at once.
const own=new Map();
function fileOf(rec){
  if(rec.file)return Promise.resolve(rec.file);
  return rec.reading||(rec.reading=new Promise((ok,fail)=>rec.entry.file(ok,fail)).then(f=>rec.file=f));
}
const urlOf=rec=>rec.url||(rec.url=URL.createObjectURL(rec.file));
// The dropped entry whose file is being read so that it can start.
let waiting=null;
const isSource=(li,rec)=>waiting===li||!!rec.url&&audio.src===rec.url;
// An entry's file, and its title and artist: a dropped file's from its tags,
// a library entry's from its text, split at the first " — ".
function labels(li){
  const rec=own.get(li);
  if(rec)return {file:rec.name,title:rec.title||rec.name,artist:rec.artist};
  const text=li.textContent.replace('▶ ',''),cut=text.indexOf(' — ');
  return {file:li.dataset.file,title:cut<0?text:text.slice(0,cut),artist:cut<0?'':text.slice(cut+3)};
}
function trackText(li){
  const title=li.textContent.replace('▶ ','');
  return li.dataset.file+(title===li.dataset.file?'':' — '+title);
}
function playTrack(li){
  for(const e of entries())e.classList.remove('on');
  li.classList.add('on');
  ensureCtx();
  quiet(ctx.resume());
  const rec=own.get(li);
  waiting=null;
  if(rec&&!rec.file){
    // It starts once its file is read, unless another entry has started meanwhile.
    waiting=li;
    $('#track').textContent=trackText(li);
    fileOf(rec).then(()=>{if(waiting===li)playTrack(li)},()=>skipEntry(li));
    return;
  }
  // One switch to the mirror's copy per library entry start; a dropped file
  // has no copy, and one that fails is skipped.
  audio.onerror=rec?()=>skipEntry(li):()=>{
    if(audio.dataset.fb)return;
    audio.dataset.fb='1';
    audio.src=MIRROR_ORIGIN+'/'+li.dataset.src.replace('../','');
    start();
  };
  delete audio.dataset.fb;
  if(location.protocol.startsWith('http'))audio.crossOrigin='anonymous';
  else audio.removeAttribute('crossorigin');
  audio.src=rec?urlOf(rec):li.dataset.src;
  releaseFile();
  // A new start clears the loop, unless the listener asked for one track to repeat.
  audio.loop=queue.repeatsOne();
  $('#track').textContent=trackText(li);
  now=labels(li);
  tellMeta();
  start();
}
// Play or pause: the button, Space and K, and the system's media controls.
// It asks the element itself: its events may still be on their way.
function toggle(){
  ensureCtx();
  quiet(ctx.resume());
  if(sounding()){audio.pause();setPlaying()}
  else if(audio.src)start();
  else playTrack(entries()[0]);
}
$('#play').onclick=toggle;
$('#file').onchange=()=>{
  const file=$('#file').files[0];
  if(!file)return;
  const url=URL.createObjectURL(file);
  // A file of the listener's own has no mirror copy to fall back to.
  audio.onerror=null;
  waiting=null;
  audio.src=url;
  // The earlier file's URL goes once the element no longer plays it.
  releaseFile();
  fileUrl=url;
  $('#track').textContent=file.name;
  now={file:file.name,title:file.name,artist:''};
  tellMeta();
  readTags(file).then(t=>{
    if(audio.src!==url||!(t.title||t.artist))return;
    now={file:file.name,title:t.title||file.name,artist:t.artist||''};
    tellMeta();
  });
  // Chosen while playing or not, it starts at once.
  ensureCtx();
  quiet(ctx.resume());
  start();
};
function setSpeed(){
  const v=Number($('#speed').value);
  // The default rate too, so the chosen speed carries over to the next source.
  audio.defaultPlaybackRate=v;
  audio.playbackRate=v;
  $('#speedVal').textContent=v.toFixed(2)+'×';
}
$('#speed').oninput=()=>{setSpeed();remember('speed',$('#speed').value)};
$$('.eqin').forEach((s,i)=>{s.oninput=()=>{
  if(window.eqNodes)eqNodes[i].gain.value=Number(s.value);
  remember('eq',$$('.eqin').map(e=>e.value).join(','));
}});
for(const s of $$('.fx'))s.oninput=()=>{s.nextElementSibling.textContent=s.value+'%'};
for(const li of entries())li.onclick=()=>playTrack(li);
for(const e of ['play','pause','ended','error'])audio.addEventListener(e,setPlaying);
for(const e of ['timeupdate','durationchange','ratechange','seeked'])audio.addEventListener(e,tellSession);
// Auto-advance goes through the queue (bar.js): the next entry, and under
// the bar's repeat and shuffle, round or in a shuffled order.
audio.addEventListener('ended',()=>queue.ended());
// Spectrum visualizer: 64 bars of the analyser's lowest bins while playing,
// an idle wave otherwise, in the theme's --a to --b. It draws frames only
// while the picture moves: not while the listener has switched it off (V,
// remembered), and, under reduced motion, not while nothing plays (the idle
// wave is drawn once and stands still; the spectrum of playing audio moves).
let t=0,frame=0;
const still=matchMedia('(prefers-reduced-motion: reduce)');
let vizOn=true;
try{vizOn=localStorage.getItem('mp3-viz:'+location.pathname)!=='0'}catch(e){}
const moving=()=>vizOn&&(!!analyser&&playing||!still.matches);
function draw(){
  frame=moving()?requestAnimationFrame(draw):0;
  t+=0.03;
  const c=$('#viz'),g=c.getContext('2d'),W=c.width,H=c.height;
  g.clearRect(0,0,W,H);
  if(!vizOn)return;
  const bins=new Uint8Array(64);
  if(analyser&&playing)analyser.getByteFrequencyData(bins);
  // One gradient over the whole canvas height serves every bar of the frame;
  // the theme's colours are read for each frame, so a new theme shows at once.
  const body=getComputedStyle(document.body),grad=g.createLinearGradient(0,H,0,0);
  grad.addColorStop(0,body.getPropertyValue('--a').trim());
  grad.addColorStop(1,body.getPropertyValue('--b').trim());
  g.fillStyle=grad;
  for(let i=0;i<64;i++){
    const v=analyser&&playing?bins[i]/255:0.25+0.65*Math.abs(Math.sin(2*t+0.35*i))*Math.abs(Math.sin(0.7*t+0.11*i));
    const h=v*H;
    g.fillRect(i*W/64+1,H-h,W/64-2,h);
  }
}
draw();
// A frame for what has changed (the play state, the theme, the switch, the
// motion setting), and frames again if the picture moves.
function wake(){if(!frame)draw()}
function toggleViz(){
  vizOn=!vizOn;
  remember('viz',vizOn?'1':'0');
  wake();
}
$('#theme').addEventListener('change',wake);
still.addEventListener('change',wake);
// Demo mode: the first entry, repeating, with a progress line under the title.
if(q.has('demo'))setTimeout(()=>{
  playTrack(entries()[0]);
  audio.loop=true;
  const line=document.createElement('div');
  line.id='mp3prog';
  line.setAttribute('style','font:600 15px system-ui;margin:6px 0;color:var(--ok,#3fb950)');
  $('#track').after(line);
  // mm:ss without a cap on the minutes; what is not a finite number reads 0.
  const mmss=s=>{
    if(!Number.isFinite(s))s=0;
    const two=n=>String(Math.trunc(n)).padStart(2,'0');
    return two(s/60)+':'+two(s%60);
  };
  // It names the file the element plays and says whether it plays.
  setInterval(()=>{line.textContent=(playing?'▶ PLAYING ':'⏸ PAUSED ')+now.file+' · '+mmss(audio.currentTime)+' / '+mmss(audio.duration)},250);
},400);
// Remembered settings: the equaliser gains and the speed, per page path like
// the skin. Written only when a slider moves; storage that fails is ignored.
function remember(name,value){try{localStorage.setItem('mp3-'+name+':'+location.pathname,value)}catch(e){}}
(()=>{
  let eq=null,speed=null;
  try{
    eq=localStorage.getItem('mp3-eq:'+location.pathname);
    speed=localStorage.getItem('mp3-speed:'+location.pathname);
  }catch(e){}
  const number=v=>typeof v==='string'&&v.trim()!==''&&Number.isFinite(Number(v));
  const sliders=$$('.eqin'),gains=eq===null?[]:eq.split(',');
  if(gains.length===sliders.length&&gains.every(number))sliders.forEach((s,i)=>{s.value=gains[i]});
  // The slider keeps the value within its range and steps.
  if(number(speed))$('#speed').value=speed;
  // Firefox gives the form controls back their values on a reload: the speed
  // and the read-outs follow the sliders as found, and a file it gives back,
  // which nothing has loaded, is let go so that choosing it again plays it.
  if($('#speed').value!==$('#speed').defaultValue)setSpeed();
  for(const s of $$('.fx'))if(s.value!==s.defaultValue)s.nextElementSibling.textContent=s.value+'%';
  if($('#file').files.length)$('#file').value='';
})();
// Seeking and stepping through the playlist, for the keys and the media session.
function seekTo(t){
  if(!audio.src)return;
  const d=audio.duration;
  audio.currentTime=Math.max(0,Number.isFinite(d)?Math.min(t,d):t);
}
const seekBy=s=>seekTo(audio.currentTime+s);
const step=by=>by>0?queue.next():queue.previous();
if(session){
  const handle=(action,fn)=>{try{session.setActionHandler(action,fn)}catch(e){}};
  handle('play',()=>{if(!sounding())toggle()});
  handle('pause',()=>{if(sounding())toggle()});
  handle('stop',()=>{audio.pause();seekTo(0);setPlaying()});
  handle('previoustrack',()=>step(-1));
  handle('nexttrack',()=>step(1));
  handle('seekbackward',d=>seekBy(-((d&&d.seekOffset)||10)));
  handle('seekforward',d=>seekBy((d&&d.seekOffset)||10));
  handle('seekto',d=>{if(d&&Number.isFinite(d.seekTime))seekTo(d.seekTime)});
}
// Keys. A text field or a select keeps every key, a slider its arrows, Home,
// End and Page Up and Down; a focused button, link or file input keeps Space
// and Enter.
const KEYS=[
  ['Space or K','Play or pause'],['← / →','Back or forward 5 s'],['J / L','Back or forward 10 s'],
  ['↑ / ↓','Volume up or down'],['M','Mute or unmute'],
  ['N / P','Next or previous entry'],['Home','Back to the start'],['V','Visualizer off or on'],['Tab, Enter','Reach and play an entry'],
  ['?','Show or hide this list'],['Esc','Close it']];
const ACTIONS={' ':toggle,k:toggle,arrowleft:()=>seekBy(-5),arrowright:()=>seekBy(5),
  arrowup:()=>volumeBy(0.05),arrowdown:()=>volumeBy(-0.05),m:toggleMute,
  j:()=>seekBy(-10),l:()=>seekBy(10),n:()=>step(1),p:()=>step(-1),home:()=>seekTo(0),v:toggleViz,'?':toggleHelp};
// Keys that are the browser's own (scrolling) while nothing is loaded, as
// they would do nothing to playback.
const SCROLLS=/^(arrow(left|right|up|down)|home)$/;
function keepsKey(el,key){
  if(!el||!el.tagName)return false;
  if(el.isContentEditable||el.tagName==='SELECT'||el.tagName==='TEXTAREA')return true;
  const slider=el.tagName==='INPUT'&&el.type==='range'||el.getAttribute('role')==='slider';
  if(slider)return /^(arrow(left|right|up|down)|home|end|page(up|down))$/.test(key);
  return el.tagName==='INPUT'&&!/^(button|submit|reset|checkbox|radio|file|image|color)$/.test(el.type);
}
// Playlist entries join the tab order on the first key press: the served
// markup and the document at start-up stay as they are.
document.addEventListener('keydown',()=>{for(const li of entries())li.tabIndex=0},{capture:true,once:true});
document.addEventListener('keydown',e=>{
  // Autofill sends key events without a key.
  const key=(e.key||'').toLowerCase();
  if(e.defaultPrevented||e.isComposing||e.ctrlKey||e.altKey||e.metaKey||keepsKey(e.target,key))return;
  // Shift+Space scrolls back up, as in any page.
  if(key===' '&&e.shiftKey)return;
  if(SCROLLS.test(key)&&!audio.src)return;
  const li=e.target.closest?e.target.closest('.playlist li'):null;
  if(key==='escape'){if(help){closeHelp();e.preventDefault()}return}
  if(key==='enter'&&li){playTrack(li);e.preventDefault();return}
  if((key===' '||key==='enter')&&e.target.matches&&e.target.matches('button,a[href],input:not([type=range]),summary'))return;
  const act=ACTIONS[key];
  if(act){act();e.preventDefault()}
});
// The list of keys: made when first asked for, put before the skin picker so
// that the picker stays the body's last child. A dialog: it takes the focus
// and gives it back to where it was when it closes.
let help=null,helpFrom=null;
function toggleHelp(){
  if(help){closeHelp();return}
  help=document.createElement('div');
  help.id='keyHelp';
  help.setAttribute('role','dialog');
  help.setAttribute('aria-label','Keys');
  help.tabIndex=-1;
  help.setAttribute('style','position:fixed;left:50%;top:50%;transform:translate(-50%,-50%);z-index:10000;@OVERLAY_LOOK@;background:rgba(10,12,16,.94);color:#f4f7fb;padding:12px 16px;font:14px system-ui,sans-serif');
  const table=document.createElement('table');
  for(const [k,what] of KEYS){
    const row=table.insertRow(),cell=row.insertCell();
    cell.textContent=k;
    cell.setAttribute('style','font-weight:700;padding:2px 14px 2px 0;white-space:nowrap');
    row.insertCell().textContent=what;
  }
  const hint=document.createElement('p');
  hint.textContent='Drop audio files or a folder anywhere to add them.';
  hint.setAttribute('style','margin:8px 0 0');
  help.append(table,hint);
  help.onclick=closeHelp;
  document.body.insertBefore(help,$('#skin-picker'));
  helpFrom=document.activeElement;
  help.focus({preventScroll:true});
}
function closeHelp(){
  if(!help)return;
  const back=helpFrom;
  help.remove();
  help=helpFrom=null;
  if(back&&back!==document.body&&back.isConnected)back.focus({preventScroll:true});
}
// Dropped files and folders join the playlist after its entries, in name
// order, and the first of them plays at once. Titles come from their ID3
// tags; a file the browser cannot decode is skipped with a notice.
const byName=new Intl.Collator(undefined,{numeric:true}).compare;
const AUDIO_NAME=/\.(mp3|m4a|aac|ogg|oga|opus|flac|wav|weba|webm|mp4|mka)$/i;
const dragsFiles=e=>!!e.dataTransfer&&Array.from(e.dataTransfer.types||[]).includes('Files');
// The file input takes what is dropped on it by itself.
const dropHere=e=>dragsFiles(e)&&e.target!==$('#file');
for(const type of ['dragenter','dragover'])document.addEventListener(type,e=>{
  if(!dropHere(e))return;
  e.preventDefault();
  e.dataTransfer.dropEffect='copy';
});
document.addEventListener('drop',e=>{
  if(!dropHere(e))return;
  e.preventDefault();
  gather(e.dataTransfer).then(addFiles);
});
// The drop's files as [{file, path}], and a folder's as [{entry, path}],
// read through its directory entries. The items are taken at once: a drop's
// data is readable only during its event.
function gather(dt){
  const lists=[];
  for(const item of Array.from(dt.items||[])){
    if(item.kind!=='file')continue;
    const entry=item.webkitGetAsEntry?item.webkitGetAsEntry():null;
    if(entry&&entry.isDirectory)lists.push(walk(entry,entry.name+'/'));
    else{const f=item.getAsFile();if(f)lists.push([{file:f,path:f.name}])}
  }
  if(!lists.length)for(const f of Array.from(dt.files||[]))lists.push([{file:f,path:f.name}]);
  return Promise.all(lists).then(l=>l.flat());
}
function walk(dir,prefix){
  const reader=dir.createReader(),found=[];
  return new Promise(done=>{
    const finish=()=>Promise.all(found).then(l=>done(l.flat()));
    // A folder gives its entries in batches, until an empty one.
    const more=()=>reader.readEntries(batch=>{
      if(!batch.length){finish();return}
      for(const en of batch)found.push(en.isDirectory?walk(en,prefix+en.name+'/'):[{entry:en,path:prefix+en.name}]);
      more();
    },finish);
    more();
  });
}
function addFiles(list){
  list.sort((a,b)=>byName(a.path,b.path));
  const batch=document.createDocumentFragment(),added=[],bad=[];
  for(const {file,entry,path} of list){
    const name=file?file.name:entry.name;
    if(!(AUDIO_NAME.test(name)||file&&/^(audio|video)\//.test(file.type))){bad.push(path);continue}
    const li=document.createElement('li');
    li.dataset.file=name;
    li.title=path;
    li.tabIndex=0;
    li.textContent='▶ '+name;
    li.onclick=()=>playTrack(li);
    own.set(li,{name,file:file||null,entry,url:'',title:'',artist:''});
    batch.appendChild(li);
    added.push(li);
  }
  $('.playlist').appendChild(batch);
  if(bad.length)tellSkipped(bad);
  if(!added.length)return;
  playTrack(added[0]);
  // Tags are read a few files at a time; the entries show their names until then.
  let next=0;
  const readNext=()=>{
    if(next>=added.length)return;
    const li=added[next++],rec=own.get(li);
    if(!rec){readNext();return}
    fileOf(rec).then(readTags,()=>({})).then(t=>retitle(li,t)).then(readNext);
  };
  for(let i=0;i<8;i++)readNext();
  for(const li of added)checkDecodes(li);
}
function retitle(li,tags){
  const rec=own.get(li);
  if(!rec||!(tags.title||tags.artist))return;
  rec.title=tags.title||'';
  rec.artist=tags.artist||'';
  li.textContent='▶ '+(rec.title||rec.name)+(rec.artist?' — '+rec.artist:'');
  if(isSource(li,rec)){$('#track').textContent=trackText(li);now=labels(li);tellMeta()}
}
// Removes a dropped entry and releases its object URL. Its mark goes with
// it: the entry that plays next takes it, and no entry that does not play.
function removeEntry(li){
  const rec=own.get(li);
  if(rec.url)URL.revokeObjectURL(rec.url);
  own.delete(li);
  if(waiting===li)waiting=null;
  li.remove();
}
// A dropped file that does not decode leaves the playlist; when it was
// playing, the entry after it plays.
function skipEntry(li){
  const rec=own.get(li);
  if(!rec)return;
  const playingIt=isSource(li,rec),next=li.nextElementSibling;
  tellSkipped([li.title]);
  removeEntry(li);
  if(playingIt&&next)playTrack(next);
  else if(playingIt)setPlaying();
}
// One muted element loads, in turn, the head of every dropped file, so that
// an undecodable one is skipped before it is reached.
const toCheck=[];
let checker=null;
function checkDecodes(li){toCheck.push(li);if(!checker)checkNext()}
function checkNext(){
  let li;
  do li=toCheck.shift();while(li&&!own.has(li));
  if(!li){
    if(checker){checker.onloadedmetadata=checker.onerror=null;checker.removeAttribute('src');checker.load()}
    checker=null;
    return;
  }
  if(!checker){checker=new Audio();checker.muted=true;checker.preload='metadata'}
  const rec=own.get(li);
  fileOf(rec).then(()=>{
    if(!own.has(li)){checkNext();return}
    checker.onloadedmetadata=checkNext;
    checker.onerror=()=>{skipEntry(li);checkNext()};
    checker.src=urlOf(rec);
  },()=>{skipEntry(li);checkNext()});
}
// A short notice naming what was skipped; it goes by itself.
let note=null,noteNames=[],noteTimer=0;
function tellSkipped(names){
  noteNames=noteNames.concat(names);
  if(!note){
    note=document.createElement('div');
    note.id='dropNote';
    note.setAttribute('role','status');
    note.setAttribute('style','position:fixed;left:12px;bottom:12px;z-index:9999;max-width:min(520px,60vw);@OVERLAY_LOOK@');
    document.body.insertBefore(note,$('#skin-picker'));
  }
  const more=noteNames.length-3;
  note.textContent='Skipped, not playable: '+noteNames.slice(0,3).join(', ')+(more>0?' and '+more+' more':'');
  clearTimeout(noteTimer);
  noteTimer=setTimeout(()=>{note.remove();note=null;noteNames=[]},8000);
}
addEventListener('pagehide',e=>{
  if(e.persisted)return;
  for(const rec of own.values())if(rec.url)URL.revokeObjectURL(rec.url);
  releaseFile();
});
